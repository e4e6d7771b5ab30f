// The plug-in for 32-bit hosts loaded and driven by the test host: a host of
// any version runs it (About touches nothing), a whole run renders what the
// plug-in for 64-bit hosts renders, and Qt is detached from the host's event
// loop exactly while the final render and the host's colour picker run,
// attached again after a failed or cancelled render.
#include <string>
#include <utility>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <gtest/gtest.h>

#include "photoshop32/HostEventLoopDetachment.h"
#include "support/PluginTestHost.h"

// The plug-in makes the application object of each run.
bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

PluginTestHost::Document Layer()
{
    return PluginTestHost::MakeDocument(64, 48, 8, 3, false, [](int x, int y, int p) {
        const bool square = x >= 20 && x < 36 && y >= 14 && y < 30;
        return square ? 230.0 : double((x * (p + 2) + y * 5) % 120);
    });
}

// Whether a native event that arrives now is left to the host: Qt's native
// event filter takes it and answers "not handled". False without a run's
// application.
bool NativeEventGoesToTheHost()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    int message = 0;
    qintptr result = 0;
    return dispatcher->filterNativeEvent("xcb_generic_event_t", &message, &result) &&
           result == HostEventLoopDetachment::eventNotHandledErr;
}

// Every callback the plug-in makes, with whether Qt was detached then.
struct Watched
{
    std::string callback;
    bool detached;
    // The dispatcher holds the host's suites around every selector call,
    // outside the render.
    bool Suites() const { return callback.rfind("sSPBasic", 0) == 0; }
};

class Plugin32Run : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<PluginTestHost>();
        ASSERT_TRUE(host->Load(QStringLiteral(VORLEN_TEST_PLUGIN32_PATH)));
        ASSERT_NE(host->currentPortPixels, nullptr) << "the plug-in exports its current port";
        host->SetDocument(Layer());
        host->onCallback = [this](char const* name) { watched.push_back({name, NativeEventGoesToTheHost()}); };
    }
    void TearDown() override
    {
        EXPECT_EQ(QCoreApplication::instance(), nullptr) << "a run's application outlived the run";
        EXPECT_EQ(host->ForeignThreadCalls(), 0);
        host->ExpectNoLeaks("after the test");
    }

    // Parameters, Prepare and Start with the dialog accepted.
    void StartRun()
    {
        ASSERT_EQ(host->Call(filterSelectorParameters), 0);
        ASSERT_EQ(host->Call(filterSelectorPrepare), 0);
        ASSERT_EQ(host->Call(filterSelectorStart), 0);
        ASSERT_NE(QCoreApplication::instance(), nullptr);
    }

    // The watched callbacks named name, and how many of them were detached.
    std::pair<int, int> Count(char const* name) const
    {
        int all = 0, detached = 0;
        for (Watched const& w : watched)
            if (w.callback == name) {
                ++all;
                detached += w.detached;
            }
        return {all, detached};
    }

    std::unique_ptr<PluginTestHost> host;
    std::vector<Watched> watched;
};

TEST_F(Plugin32Run, AnOlderHostRunsItAndAboutTouchesNothing)
{
    host->SetHostVersion(0xBFFFF);
    EXPECT_EQ(host->Call(filterSelectorAbout), PluginTestHost::resultUnwritten);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(watched.empty());

    const PluginTestHost::RunResults results = host->Run();
    EXPECT_EQ(results.Final(), 0);
    EXPECT_EQ(results.continues, std::vector<int16_t>{0});
    EXPECT_EQ(host->DialogsShown(), QStringList{QStringLiteral("Vorlen Test Dialog")});
    EXPECT_NE(host->Output(), host->Input().samples) << "the run left the layer as it was";

    // The plug-in for 64-bit hosts renders the same pixels on a host it accepts.
    const std::vector<uint8_t> rendered = host->Output();
    host.reset();
    host = std::make_unique<PluginTestHost>();
    ASSERT_TRUE(host->Load(QStringLiteral(VORLEN_TEST_PLUGIN_PATH)));
    EXPECT_EQ(host->currentPortPixels, nullptr);
    host->SetDocument(Layer());
    host->SetHostVersion(0xC0000);
    ASSERT_EQ(host->Run().Final(), 0);
    EXPECT_EQ(host->Output(), rendered);
}

TEST_F(Plugin32Run, DetachedExactlyWhileTheRenderRuns)
{
    StartRun();
    // Reading the selection and showing the dialog: attached.
    for (Watched const& w : watched)
        EXPECT_FALSE(w.detached) << w.callback << " during Start";
    EXPECT_FALSE(NativeEventGoesToTheHost());

    watched.clear();
    EXPECT_EQ(host->Call(filterSelectorContinue), 0);
    EXPECT_GT(Count("advanceState").first, 0);
    EXPECT_GT(Count("abortProc").first, 0);
    EXPECT_GT(Count("progressProc").first, 0);
    for (Watched const& w : watched)
        EXPECT_EQ(w.detached, !w.Suites()) << w.callback << " during Continue";
    EXPECT_FALSE(NativeEventGoesToTheHost()) << "Qt stayed detached after the render";

    watched.clear();
    EXPECT_EQ(host->Call(filterSelectorFinish), 0);
    for (Watched const& w : watched)
        EXPECT_FALSE(w.detached) << w.callback << " during Finish";
}

TEST_F(Plugin32Run, AFailedOrCancelledRenderAttachesAgain)
{
    struct Case
    {
        const char* name;
        std::function<void(PluginTestHost&)> arrange;
        int16_t result;
    };
    const std::vector<Case> cases = {
        {"a failed delivery", [](PluginTestHost& h) { h.FailAdvance(1, paramErr); }, -1},
        {"out of memory", [](PluginTestHost& h) { h.FailBufferFromCall(1); }, memFullErr},
        {"cancelled", [](PluginTestHost& h) { h.AbortFromCall(1); }, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        host->SetDocument(Layer());
        StartRun();
        c.arrange(*host);
        watched.clear();
        EXPECT_EQ(host->Call(filterSelectorContinue), c.result);
        EXPECT_FALSE(watched.empty());
        for (Watched const& w : watched)
            EXPECT_EQ(w.detached, !w.Suites()) << w.callback;
        EXPECT_FALSE(NativeEventGoesToTheHost());
        host->FailBufferFromCall(0);
        host->AbortFromCall(0);
        EXPECT_EQ(host->Call(filterSelectorFinish), 0);
    }
}

TEST_F(Plugin32Run, ThePickerRunsDetachedAndTheConversionAfterItAttached)
{
    struct Case
    {
        const char* name;
        OSErr error;
        int16_t space;
        int answer;
        int calls; // choose, then convert when the space needs it
    };
    const std::vector<Case> cases = {
        {"picked in HSB", noErr, plugIncolorServicesHSBSpace, 0, 2},
        {"picked in RGB", noErr, plugIncolorServicesRGBSpace, 0, 1},
        {"cancelled", userCanceledErr, plugIncolorServicesRGBSpace, 1, 1},
    };
    host->conversions.insert({plugIncolorServicesHSBSpace, plugIncolorServicesRGBSpace});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        host->SetDocument(Layer());
        host->choice.error = c.error;
        host->choice.space = c.space;
        PluginTestHost::RunOptions options;
        options.dialog = PluginTestHost::DialogAnswer::Cancel;
        options.onDialog = [&](QDialog& dialog) {
            auto* pick = dialog.findChild<QPushButton*>(QStringLiteral("pickColor"));
            ASSERT_NE(pick, nullptr);
            EXPECT_FALSE(NativeEventGoesToTheHost());
            watched.clear();
            pick->click();
            EXPECT_EQ(pick->property("answer").toInt(), c.answer);
            ASSERT_EQ(Count("colorServices").first, c.calls);
            std::vector<bool> detached;
            for (Watched const& w : watched)
                if (w.callback == "colorServices")
                    detached.push_back(w.detached);
            EXPECT_TRUE(detached.front()) << "the picker ran attached";
            if (c.calls == 2)
                EXPECT_FALSE(detached.back()) << "the conversion ran detached";
            EXPECT_FALSE(NativeEventGoesToTheHost()) << "Qt stayed detached after the picker";
        };
        const qsizetype dialogs = host->DialogsShown().size();
        EXPECT_EQ(host->Run(options).start, 1);
        EXPECT_EQ(host->DialogsShown().size(), dialogs + 1);
    }
}

} // namespace
