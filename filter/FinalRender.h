#pragma once
// The final render: the filter's pipeline over the host's layer at full
// resolution, block by block, each stage's tasks on the global thread pool,
// reading from and writing back through the host adapter. Everything but the
// tasks' Process runs on the calling thread (the host's main thread), which
// meanwhile keeps the host's events moving, asks the host whether the user
// cancelled and reports progress. No exception leaves the render: every
// failure becomes a result code.
#include <cstdint>
#include <shared_mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "filter/RenderPipeline.h"
#include "filter/base/FilterParameters.h"
#include "filter/base/MVResult.h"
#include "filter/base/Progress.h"
#include "image/geometry/IntRect.h"

class Filter;
class GeneralFilter;
class IHostAdapter;

// The edge of a square block of the final render. A block of referenceEdge
// pixels square is taken to need referenceMegabytes MiB, growing with the
// square of the edge; the block may use a fraction of the installed memory
// that the "Favor Speed Factor" preference (0..100, default 50) moves from
// lowFraction to highFraction. The edge is a multiple of 16, at least 512.
int MaxTileSizePreferenceCalculation(int referenceEdge, int referenceMegabytes, float lowFraction,
                                     float highFraction);

// The same for a given installed memory in bytes instead of the system's.
int MaxTileSizePreferenceCalculation(int referenceEdge, int referenceMegabytes, float lowFraction,
                                     float highFraction, int64_t installedMemoryBytes);

// The progress of the whole render over its blocks, each block weighted by
// its share of the total area. Used on the calling thread only.
class FinalRenderingProgress : public ProgressUpdateSink
{
public:
    explicit FinalRenderingProgress(std::vector<IntRect> const& blocks);

    // f is the fraction done of the current block; current only grows and
    // stays within 0..steps.
    void Update(double f) override;
    // current as a fraction of steps.
    double Fraction() const { return double(current) / double(steps); }

    int32_t current = 0;      // progress so far, 0..steps; never decreases
    int32_t block = 0;        // index of the block being rendered
    int32_t blockCount = 0;
    int32_t steps = 1000;     // the full scale of current
    std::vector<double> blockWeights; // per block, its area over the total area
    double finishedWeight = 0.0;      // sum of the weights of the blocks written
};

// The cancel test of the final render's tasks: one flag for the process,
// written by the calling thread and read by the tasks, behind a read-write
// lock (a standard one, so that thread checkers see its ordering). One final
// render runs at a time.
class FinalRenderingAbort : public AbortTester
{
public:
    bool Test() const override;
    void TestThrow() const override;

    // Under lock for writing.
    static void SetAborted(bool aborted);

    static bool rendering_aborted_flag;
    static std::shared_mutex lock;
};

// The map functor of the final render: runs one task and turns what it
// throws into a result code.
template <typename T>
class ProcessTask
{
public:
    using argument_type = boost::shared_ptr<RenderStageTask<T>>;
    using result_type = MVResult;

    virtual MVResult operator()(boost::shared_ptr<RenderStageTask<T>> task) const
    {
        return RunCatchingRenderExceptions([&task] { task->Process(); });
    }
    virtual ~ProcessTask() = default;
};

namespace MVProcess {

// The final render of the host's layer: the 8-bit pipeline of the filter
// object's filter for 1 byte per channel, the 16-bit one for 2; -1 for any
// other depth (nothing read or written) or when the filter has no pipeline.
// 0 when every block is written, 1 when cancelled, -108 out of memory, -1 for
// other failures, or the code a host pixel call returned.
MVResult ProcessImage(IHostAdapter* host, GeneralFilter* filter);

// Renders the layer through pipeline with the filter object's filter and a
// private copy of its current parameters.
template <typename T>
MVResult RenderLayer(IHostAdapter* host, GeneralFilter* filter, RenderPipeline<T>& pipeline);

// The same with the filter and the parameters given directly. On success the
// parameters are stored as the filter's lastRenderParameters.
template <typename T>
MVResult RenderLayer(IHostAdapter* host, boost::shared_ptr<Filter> filter, FilterParametersMap const& parameters,
                     RenderPipeline<T>& pipeline);

// How long one wait for a stage's tasks lasts before the next polling pass.
constexpr int kPollIntervalMilliseconds = 10;

// Ends the render thread's current wait for a stage's tasks at once, so that
// work a task has just posted to that thread (a host call that may only be
// made there) is delivered without waiting for the rest of the interval.
// Any thread; nothing happens while no stage runs.
void WakeRenderPolling();

// Replaces the thread count the render divides each stage's work for (0: the
// system's ideal count), for tests.
void OverrideRenderThreadCount(int threads);

} // namespace MVProcess
