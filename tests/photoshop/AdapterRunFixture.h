#pragma once
// One filter run's state inside the test host, made the way the selector
// dispatcher makes it (the record of the call, 32-bit rectangles, the run's
// state with its application, adapter and filter), and optionally the
// whole-image mask that Start copies. The adapter under test is the run's.
//
// Test programs that use it make no application object of their own: the
// run's state owns it (VorlenTestWantsApplication answers false).
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <QEventLoop>
#include <QMetaObject>
#include <gtest/gtest.h>

#include "photoshop/FilterGlobals.h"
#include "photoshop/MVCopyMask.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/PhotoshopHostAdapter.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "support/PluginTestHost.h"
#include "vorlen/Vorlen.h"

class AdapterRun
{
public:
    // A run over document; copyMask builds the whole-image mask as Start does.
    explicit AdapterRun(PluginTestHost::Document const& document, bool copyMask = true)
        : host(std::make_unique<PluginTestHost>())
    {
        host->SetDocument(document);
        Begin(copyMask);
    }
    // A run over the host as the test prepared it.
    AdapterRun(std::unique_ptr<PluginTestHost> prepared, bool copyMask)
        : host(std::move(prepared))
    {
        Begin(copyMask);
    }
    ~AdapterRun() { End(); }
    AdapterRun(AdapterRun const&) = delete;
    AdapterRun& operator=(AdapterRun const&) = delete;

    PhotoshopHostAdapter& Adapter() { return *gFilterGlobals->adapter; }
    PluginTestHost& Host() { return *host; }
    FilterGlobals& Globals() { return *gFilterGlobals; }
    int MaskResult() const { return maskResult; }

    // Ends the run: state deleted, record forgotten.
    void End()
    {
        if (!gFilterGlobals)
            return;
        delete gFilterGlobals;
        gFilterGlobals = nullptr;
        gFilterRecord = nullptr;
    }

private:
    void Begin(bool copyMask)
    {
        InstallVorlenFilterFactory();
        gFilterRecord = &host->Record();
        MVPhotoshopUtil::Enable32BitCoordinates();
        // The suites are held while a selector call runs, as when the
        // dispatcher makes the run's state.
        PhotoshopSelectorHandler::AcquireSuites();
        gFilterGlobals = new FilterGlobals();
        gFilterGlobals->Init(0);
        PhotoshopSelectorHandler::ReleaseSuites();
        if (copyMask)
            maskResult = MVCopyMask::CopyWholeMask(gFilterGlobals->mask, false, gFilterGlobals->autoSelecting,
                                                   gFilterGlobals->coversWhole);
    }

    std::unique_ptr<PluginTestHost> host;
    int maskResult = 0;
};

// Runs f on another thread while this thread delivers events, so that the
// adapter can carry the call out on the main thread.
inline void RunOnWorker(std::function<void()> const& f)
{
    QEventLoop loop;
    std::thread worker([&] {
        f();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}
