/*
 * Runs real render pipelines over scripted stages, so that tests decide when a render stops, fails
 * or changes pixels. ScriptedFilter makes one stage per script, a stage cuts the output into
 * strips, and a task per strip applies the script. Stages and tasks find their script, counters
 * and gate through a plain pointer to the filter, which therefore has to outlive them. Tests hold
 * tasks at the gate and turn the event loop with WaitFor or Spin meanwhile.
 */
#include "PreviewFixture.h"

#include <chrono>
#include <new>

#include <QThread>


namespace PreviewTest {

namespace {

class ScriptedTask : public TileRenderStageTask<unsigned char>
{
public:
    ScriptedTask(RenderStage<unsigned char>* stage, RenderParameters<unsigned char>* params, ScriptedFilter* filter,
                 size_t index)
        : TileRenderStageTask<unsigned char>(stage, params),
          filter(filter), index(index)
    {
    }
    void Process() override;

    ScriptedFilter* filter;
    size_t index;
};

class ScriptedStage : public RenderStage<unsigned char>
{
public:
    ScriptedStage(RenderPipeline<unsigned char>* pipeline, ScriptedFilter* filter, size_t index)
        : RenderStage<unsigned char>(pipeline), filter(filter), index(index)
    {
    }
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>>
    DivideIntoTasks(int threadCount, RenderParameters<unsigned char>* params) override
    {
        // Counted before the scripted failure is thrown, so failed divisions are included.
        ++filter->divisions;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++filter->divisionsOnMainThread;
        switch (filter->scripts[index].divisionFailure) {
        case StageScript::Failure::OutOfMemory:
            throw std::bad_alloc();
        case StageScript::Failure::Error:
            throw RenderException();
        case StageScript::Failure::None:
            break;
        }
        std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> tasks;
        if (!params->output)
            return tasks;
        // The clamp asks for one to four strips: a threadCount of 0 asks for 1, and 16 asks for 4.
        const std::vector<IntRect> strips =
            params->output->Rect().DivideIntoHorizontalStrips(unsigned(std::clamp(threadCount, 1, 4)));
        for (IntRect const& strip : strips) {
            boost::shared_ptr<ScriptedTask> task(new ScriptedTask(this, params, filter, index));
            task->tile = MakeImageView(*params->output, strip);
            tasks.push_back(task);
        }
        return tasks;
    }
    void InputAreaDesired(IntRect const& outputArea, IntRect const&, RenderParameters<unsigned char> const*,
                          Vector2<int>&, IntRect& inputArea) override
    {
        // Without wantsInput, inputArea stays as the caller passed it.
        StageScript const& s = filter->scripts[index];
        if (s.wantsInput)
            inputArea = outputArea.Expanded(s.inputGrowth);
    }
    double StageProgress(RenderParameters<unsigned char>*) const override { return filter->scripts[index].weight; }

    ScriptedFilter* filter;
    size_t index;
};

void ScriptedTask::Process()
{
    StageScript const& s = filter->scripts[index];
    RenderParameters<unsigned char>& P = *params;
    // With a null tester the gate can't be left by an abort; a task that isn't abortable notices
    // one only at TestThrow, after the gate has opened.
    if (s.gated)
        filter->gate.Wait(s.abortable ? P.abortTester : nullptr);
    if (P.abortTester)
        P.abortTester->TestThrow();
    // Aborted tasks have left by now and aren't counted, while tasks about to fail are. The count
    // is of tasks: a stage cut into 4 strips adds 4.
    ++filter->processed[index];
    if (s.failure == StageScript::Failure::OutOfMemory)
        throw std::bad_alloc();
    if (s.failure == StageScript::Failure::Error)
        throw RenderException();
    Image<unsigned char>& out = *tile;
    IntRect const& r = out.Rect();
    Image<unsigned char> const* in = P.input.get();
    const int channels = out.buffer.channels;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            unsigned char* o = out.PixelAt(x, y);
            const bool inside = in && in->Rect().Contains(Vector2<int>(x, y));
            for (int c = 0; c < channels; ++c) {
                // Pixels outside the input, or all of them when there is none, start from what the
                // output already holds. With add = 20 a sample of 250 gives 270, clamped to 255;
                // with invert it gives 5 and add is ignored.
                const int v = inside ? in->PixelAt(x, y)[c] : o[c];
                o[c] = static_cast<unsigned char>(s.invert ? 255 - v : std::clamp(v + s.add, 0, 255));
            }
        }
    if (progress)
        progress->Update(1.0);
}

} // namespace

void Gate::Open()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
}

void Gate::Close()
{
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
}

void Gate::Wait(AbortTester const* abort)
{
    // Counted before the wait, so a test can see that a task has arrived while the gate is still
    // closed. Passing an open gate counts too.
    ++entered;
    std::unique_lock<std::mutex> lock(mutex);
    while (!open) {
        if (abort && abort->Test())
            throw RenderAbortException();
        // An abort doesn't signal the condition variable, so the wait times out after a
        // millisecond to test for it again.
        opened.wait_for(lock, std::chrono::milliseconds(1));
    }
}

// The size is read from the member scripts, already filled because it is declared before
// processed.
ScriptedFilter::ScriptedFilter(std::vector<StageScript> s) : scripts(std::move(s)), processed(scripts.size())
{
    for (size_t i = 0; i < scripts.size(); ++i)
        pipeline8.stages.push_back(boost::shared_ptr<RenderStage<unsigned char>>(new ScriptedStage(&pipeline8, this, i)));
}

ScriptedFilter::~ScriptedFilter()
{
    // Drops the filter's references to the stages while the scripts, gate and counters they point
    // to still exist.
    pipeline8.stages.clear();
}

LiveFilter::LiveFilter(PixelOrganization const& organization, int bytesPerChannel, IntRect const& layer,
                       std::vector<StageScript> scripts)
    : host(organization, bytesPerChannel, layer)
{
    if (!scripts.empty()) {
        // The shared pointer owns the filter; scripted only observes it and is valid as long as
        // that filter lives.
        GeneralFilter::SetFilterFactory([this, scripts](int) -> boost::shared_ptr<Filter> {
            auto* f = new ScriptedFilter(scripts);
            scripted = f;
            return boost::shared_ptr<Filter>(f);
        });
    }
    object = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0));
    // The factory captures this object, so it is removed once the filter object has been created.
    // A factory installed by the test stays until the destructor.
    if (!scripts.empty())
        GeneralFilter::SetFilterFactory(nullptr);
}

LiveFilter::~LiveFilter()
{
    // A task that isn't abortable would stay in Wait for as long as the gate is closed, so the
    // gate opens before the object is deleted.
    if (scripted)
        scripted->gate.Open();
    DeleteGeneralFilter(object);
    GeneralFilter::SetFilterFactory(nullptr);
}

bool WaitFor(std::function<bool()> const& done, int timeoutMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0, and one met during the last sleep still counts.
    while (!done()) {
        if (clock.elapsed() > timeoutMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void Spin(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // The timers that fell due during the last sleep: a loaded machine can
    // oversleep the end by much more than the loop's step.
    QCoreApplication::processEvents();
}

PixelOrganization RGB(bool opacity)
{
    return PixelOrganization::Make(ColorSpace_RGB, 3, opacity);
}

PixelOrganization Gray(bool opacity)
{
    return PixelOrganization::Make(ColorSpace_Gray, 1, opacity);
}

} // namespace PreviewTest
