/*
 * Builds the state of a run in two stages and takes it down in reverse. The constructor records
 * the host's quit and open-documents handlers before the application object exists; Init then
 * makes the adapter and hands it to the filter. The destructor therefore removes the filter before
 * the adapter, and puts the recorded handlers back last.
 */
#include "photoshop/FilterGlobals.h"

#include <new>

#include <QCoreApplication>

#include "filter/GeneralFilter.h"
#include "image/pixels/PixelBuffer.h"
#include "photoshop/PhotoshopFilterApplication.h"
#include "photoshop/PhotoshopHostAdapter.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "photoshop/PluginVariant.h"

namespace {

// The argument vector of every run's application: Qt wants at least the
// program's name, and may rewrite the vector, so it is writable and static.
char programName[] = "vorlen2-filter64";
char* argumentVector[] = {programName, nullptr};

} // namespace

FilterGlobals::FilterGlobals()
{
    IHostApplicationEvents& events = HostApplicationEvents();
    quitHandler.saved = events.GetEventHandler(kCoreEventClass, kQuitApplicationEvent, quitHandler.handler,
                                               quitHandler.referenceConstant);
    openDocumentsHandler.saved = events.GetEventHandler(kCoreEventClass, kOpenDocumentsEvent,
                                                        openDocumentsHandler.handler,
                                                        openDocumentsHandler.referenceConstant);
    // Set before the application is constructed, because Qt consults it during start-up to leave
    // out steps unsuited to a plug-in.
    QCoreApplication::setAttribute(Qt::AA_PluginApplication, true);
    PluginVariant const& variant = CurrentPluginVariant();
    // A variant without a factory of its own gets the plain application. The argc passed is the
    // member, which must stay in place while the application lives.
    application = boost::shared_ptr<PhotoshopFilterApplication>(
        variant.makeApplication ? variant.makeApplication(argc, argumentVector)
                                : new PhotoshopFilterApplication(argc, argumentVector));
}

FilterGlobals::~FilterGlobals()
{
    delete mask;
    mask = nullptr;
    if (filter) {
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
    delete adapter;
    adapter = nullptr;
    if (application) {
        // The last reference: the translators, then the Qt application go.
        application.reset();
        IHostApplicationEvents& events = HostApplicationEvents();
        // When the host had no handler, nothing was saved and nothing is installed.
        if (quitHandler.saved) {
            events.InstallEventHandler(kCoreEventClass, kQuitApplicationEvent, quitHandler.handler,
                                       quitHandler.referenceConstant);
            quitHandler = SavedHandler();
        }
        if (openDocumentsHandler.saved) {
            events.InstallEventHandler(kCoreEventClass, kOpenDocumentsEvent, openDocumentsHandler.handler,
                                       openDocumentsHandler.referenceConstant);
            openDocumentsHandler = SavedHandler();
        }
    }
}

// Call it once per object, since it overwrites both pointers. After a failure the destructor still
// deletes whatever was made.
void FilterGlobals::Init(int filterIndex)
{
    try {
        PluginVariant const& variant = CurrentPluginVariant();
        adapter = variant.makeAdapter ? variant.makeAdapter() : new PhotoshopHostAdapter();
    } catch (...) {
        // Any failure to make the adapter, memory exhaustion included, reaches the caller as this
        // one type.
        throw FilterGlobalsInitException();
    }
    filter = CreateGeneralFilter(adapter, filterIndex);
    if (!filter)
        throw FilterGlobalsInitException();
}
