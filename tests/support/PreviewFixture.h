#pragma once
// Fixtures of the live preview's tests: a filter whose 8-bit pipeline is a
// list of scripted stages (held at a gate until released, failing with a
// chosen code, reading a chosen input area, writing a known change), a live
// filter object over a fake host with either that filter or the product's,
// and waits that keep the event loop turning.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/RenderPipeline.h"
#include "support/FakeHostAdapter.h"

namespace PreviewTest {

// What one scripted stage does.
struct StageScript
{
    enum class Failure { None, Error, OutOfMemory };
    Failure failure = Failure::None;
    // What the stage's division into tasks throws.
    Failure divisionFailure = Failure::None;
    // Tasks wait at the gate (testing the abort tester, unless not
    // abortable) until it opens.
    bool gated = false;
    bool abortable = true;
    // The input area asked for: the whole output area grown by this many
    // pixels on every side (negative: shrunk); no input when false.
    bool wantsInput = true;
    int inputGrowth = 0;
    // Each output sample becomes 255 - input (true) or input + add.
    bool invert = false;
    int add = 0;
    double weight = 1.0;
};

// A gate the scripted tasks wait at; counts the tasks that started.
class Gate
{
public:
    void Open();
    void Close();
    // Waits, looking at the abort tester every millisecond; throws
    // RenderAbortException when it answers true.
    void Wait(AbortTester const* abort);
    int Entered() const { return entered.load(); }
    void ResetCount() { entered.store(0); }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::atomic<int> entered{0};
};

class ScriptedFilter : public Filter
{
public:
    explicit ScriptedFilter(std::vector<StageScript> scripts);
    ~ScriptedFilter() override;

    const char* GetFilterUniqueString() const override { return "Morvane Preview Test Filter"; }
    void RegisterParameterTypes() override { RegisterFrameworkParameterTypes(); }
    QString GetInternalFilterName() const override { return QStringLiteral("Vorlen"); }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return &pipeline8; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath() override { return QString(); }

    std::vector<StageScript> scripts;
    Gate gate;
    // Tasks run per stage (index into scripts).
    std::vector<std::atomic<int>> processed;
    // Divisions into tasks made on the application's main thread, and in all.
    std::atomic<int> divisionsOnMainThread{0};
    std::atomic<int> divisions{0};
    RenderPipeline<unsigned char> pipeline8;
};

// A filter object over a fake host; the scripted filter when scripts are
// given, otherwise the filter of the factory the test installed. Deleted at
// the end of the scope.
class LiveFilter
{
public:
    LiveFilter(PixelOrganization const& organization, int bytesPerChannel, IntRect const& layer,
               std::vector<StageScript> scripts = {});
    ~LiveFilter();
    LiveFilter(LiveFilter const&) = delete;

    ScriptedFilter* Scripted() const { return scripted; }
    GeneralFilter& Object() const { return *object; }

    FakeHostAdapter host;
    GeneralFilter* object = nullptr;
    ScriptedFilter* scripted = nullptr;
};

// Processes events until done() answers true or the time is up; true when
// done() answered true.
bool WaitFor(std::function<bool()> const& done, int timeoutMilliseconds = 10000);
// Processes events for about the given time.
void Spin(int milliseconds);

PixelOrganization RGB(bool opacity = false);
PixelOrganization Gray(bool opacity = false);

} // namespace PreviewTest
