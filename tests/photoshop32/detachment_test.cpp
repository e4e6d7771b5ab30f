// Detaching Qt from the host's event loop: while detached every native event
// is answered as not handled by Qt (so the host gets it) and no other native
// filter sees it; attaching again brings back the filter that was there. The
// 32-bit final render is detached exactly while it runs, on every path.
#include <stdexcept>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "photoshop32/DetachedFinalRender.h"
#include "photoshop32/HostEventLoopDetachment.h"
#include "photoshop32/PhotoshopFilterApplication32.h"
#include "support/FakeHostAdapter.h"
#include "support/PixelFixtures.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "vorlen/Vorlen.h"

// Two groups of tests share one application object, which the global environment below makes
// before the first test and deletes after the last. The first group switches the detachment
// directly or through its scope object and probes it with dummy native events sent through Qt's
// dispatcher. The second renders a small image on a fake host and probes from inside the abort
// callback. The event filter and the application's call record outlive a test, so tests leave no
// filter set and clear the record before reading it.
bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

using PixelFixtures::kRGB;

// The application object of the plug-in for 32-bit hosts, recording every
// detachment call.
class DetachingApplication : public PhotoshopFilterApplication32
{
public:
    DetachingApplication(int& argc, char** argv) : PhotoshopFilterApplication32(argc, argv) {}
    void DetachQtFromHostEventLoop(bool detach) override
    {
        // Recorded before forwarding; the base class must still act, or the probes would find Qt
        // attached.
        calls.push_back(detach);
        PhotoshopFilterApplication32::DetachQtFromHostEventLoop(detach);
    }
    std::vector<bool> calls;
};

class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { app = new DetachingApplication(argc, argv); }
    void TearDown() override { delete app; }

    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // members here, not locals of SetUp.
    int argc = 1;
    char name[16] = "detachment";
    char* argv[2] = {name, nullptr};
    DetachingApplication* app = nullptr;
};
// Registered during static initialization, since googletest needs it before the tests run.
// Googletest owns and deletes the environment; this pointer only gives the tests access to app.
ApplicationEnvironment* const environment =
    static_cast<ApplicationEnvironment*>(::testing::AddGlobalTestEnvironment(new ApplicationEnvironment));

// A filter object installed on the dispatcher directly, as other code would.
class CountingFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(QByteArray const&, void*, qintptr*) override
    {
        // Counting and returning false passes the event on, so the count shows whether it got this
        // far.
        ++events;
        return false;
    }
    int events = 0;
};

// A plain function pointer carries no state, so the count is global and the test using it resets
// it first.
int functionEvents = 0;
bool CountingFunction(void*, long*)
{
    ++functionEvents;
    return false;
}

// What Qt does with a native event from the window system: true when a
// filter took it; the filter's answer in result.
bool DeliverNativeEvent(qintptr& result)
{
    // Only the address of a dummy int is delivered, so a filter used here must not read the
    // message as a real event.
    int message = 0;
    // Cleared so that an answer from an earlier delivery cannot pass for this one's.
    result = 0;
    return QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &message, &result);
}

// Whether a native event delivered now is left to the host.
bool NativeEventGoesToTheHost()
{
    qintptr result = 0;
    // Both halves matter: false would let Qt process the event, and true with another result would
    // not tell the host that it is unhandled.
    return DeliverNativeEvent(result) && result == HostEventLoopDetachment::eventNotHandledErr;
}

// The counts of function and object go from 1 and 1 while attached, unchanged through three
// detached deliveries, to 2 and 2 once attached, then 2 and 3 when the function is removed.
TEST(HostEventLoopDetachment, DetachedEventsGoToTheHostAndThePreviousFilterComesBack)
{
    CountingFilter other;
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&other);
    functionEvents = 0;
    EXPECT_EQ(HostEventLoopDetachment::setEventFilter(&CountingFunction), nullptr);

    qintptr result = 0;
    EXPECT_FALSE(DeliverNativeEvent(result));
    EXPECT_EQ(functionEvents, 1);
    EXPECT_EQ(other.events, 1);

    HostEventLoopDetachment::DetachQtFromHostEventLoop(true);
    EXPECT_TRUE(HostEventLoopDetachment::IsDetached());
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(DeliverNativeEvent(result));
        // The literal pins the number itself, which a comparison with the constant would not.
        EXPECT_EQ(result, -9874);
    }
    EXPECT_EQ(functionEvents, 1);
    EXPECT_EQ(other.events, 1);

    HostEventLoopDetachment::DetachQtFromHostEventLoop(false);
    EXPECT_FALSE(HostEventLoopDetachment::IsDetached());
    EXPECT_EQ(HostEventLoopDetachment::eventFilter(), &CountingFunction);
    EXPECT_FALSE(DeliverNativeEvent(result));
    EXPECT_EQ(functionEvents, 2);
    EXPECT_EQ(other.events, 2);

    // Leaves no filter behind, which the next test asserts at its start.
    EXPECT_EQ(HostEventLoopDetachment::setEventFilter(nullptr), &CountingFunction);
    EXPECT_FALSE(DeliverNativeEvent(result));
    EXPECT_EQ(functionEvents, 2);
    EXPECT_EQ(other.events, 3);
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(&other);
}

TEST(HostEventLoopDetachment, WithNoFilterBeforeNoneIsLeftAfter)
{
    ASSERT_EQ(HostEventLoopDetachment::eventFilter(), nullptr);
    HostEventLoopDetachment::DetachQtFromHostEventLoop(true);
    // Detaching swaps in the class's own function, so a null previous filter has to be restored
    // like any other.
    EXPECT_EQ(HostEventLoopDetachment::eventFilter(), &HostEventLoopDetachment::filter);
    HostEventLoopDetachment::DetachQtFromHostEventLoop(false);
    EXPECT_EQ(HostEventLoopDetachment::eventFilter(), nullptr);
    EXPECT_FALSE(NativeEventGoesToTheHost());
}

TEST(HostEventLoopDetachment, TheScopeAttachesAgainWhenAnExceptionLeavesIt)
{
    environment->app->calls.clear();
    EXPECT_THROW(
        {
            DetachedFromHostEventLoop detached;
            EXPECT_TRUE(NativeEventGoesToTheHost());
            throw std::runtime_error("render failed");
        },
        std::runtime_error);
    EXPECT_FALSE(NativeEventGoesToTheHost());
    // The record shows that the scope goes through the application's virtual method. The extra
    // parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(environment->app->calls, (std::vector<bool>{true, false}));
}

// The 32-bit final render with the product's filter over a small image.
class DetachedRenderTest : public ::testing::Test
{
protected:
    DetachedRenderTest() : host(kRGB, 1, IntRect(0, 0, 24, 24))
    {
        InstallVorlenFilterFactory();
        object = CreateGeneralFilter(&host, 0);
        // Cleared after the filter object is made, so that the record holds the render's calls
        // alone.
        environment->app->calls.clear();
        // The render's polling loop runs on this thread: it asks CheckAbort.
        host.ScriptCheckAbort([this](int) {
            // Counts the polls that find Qt still attached; returning false lets the render
            // continue.
            pollsAttached += NativeEventGoesToTheHost() ? 0 : 1;
            ++polls;
            return false;
        });
    }
    ~DetachedRenderTest() override
    {
        // The object goes before the factory is reset, and host, a member, outlives both steps.
        DeleteGeneralFilter(object);
        GeneralFilter::SetFilterFactory(nullptr);
    }

    int Render() { return int(MVProcess32::ProcessImage(&host, static_cast<GeneralFilter*>(object))); }

    FakeHostAdapter host;
    IGeneralFilter* object = nullptr;
    int polls = 0;
    int pollsAttached = 0;
};

TEST_F(DetachedRenderTest, AWholeRenderRunsDetached)
{
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Render(), 0);
    // Without at least one poll, the zero below would prove nothing.
    EXPECT_GT(polls, 0);
    EXPECT_EQ(pollsAttached, 0);
    EXPECT_EQ(environment->app->calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(NativeEventGoesToTheHost());
    EXPECT_GT(host.CountOf(QStringLiteral("WriteOutputPixels")), 0);
}

TEST_F(DetachedRenderTest, EveryEndAttachesAgainWithTheResultUnchanged)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeHostAdapter&)> arrange;
        int result;
    };
    // Results pass through as they are: a read failing with -108 ends in -108, an abort in 1. The
    // unsupported depth also has to produce the full detach and attach pair.
    const std::vector<Case> cases = {
        {"unsupported depth", [](FakeHostAdapter& h) { h.bytesPerChannelAnswer = 4; }, -1},
        {"a failed read", [](FakeHostAdapter& h) { h.FailFrom(QStringLiteral("ReadInputPixels"), -1); }, -1},
        {"out of memory", [](FakeHostAdapter& h) { h.FailFrom(QStringLiteral("ReadInputPixels"), -108); }, -108},
        {"cancelled", [](FakeHostAdapter& h) { h.RequestAbort(); }, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHostAdapter failing(kRGB, 1, IntRect(0, 0, 24, 24));
        c.arrange(failing);
        IGeneralFilter* other = CreateGeneralFilter(&failing, 0);
        ASSERT_NE(other, nullptr);
        // Without this, the second case would find true, false, true, false.
        environment->app->calls.clear();
        EXPECT_EQ(int(MVProcess32::ProcessImage(&failing, static_cast<GeneralFilter*>(other))), c.result);
        EXPECT_EQ(environment->app->calls, (std::vector<bool>{true, false}));
        EXPECT_FALSE(NativeEventGoesToTheHost());
        DeleteGeneralFilter(other);
    }
}

TEST_F(DetachedRenderTest, TheStandaloneProgramsRenderStaysAttached)
{
    // Set after the fixture has made the filter object, so the flag has to take effect at render
    // time.
    host.standAlone = true;
    EXPECT_EQ(Render(), 0);
    EXPECT_GT(polls, 0);
    // Equality means that every poll found Qt attached, the reverse of the plug-in's render.
    EXPECT_EQ(pollsAttached, polls);
    EXPECT_TRUE(environment->app->calls.empty());
}

} // namespace
