#pragma once
// One stage of a preview run on a thread pool, started from the GUI thread
// without blocking it. A call on a thread of its own divides the stage into
// tasks (the blur stage's division computes the focus levels and its tiles'
// costs over the depth map, which takes longer than the GUI thread may
// stall), then every task runs as a pooled call of its own, as the final
// render runs them, on a pool of the preview's own with one thread per core
// (the global pool stays free for the paints of the GUI thread). The
// tasks' results fold in one at a time under a mutex with the preview's
// reduce rule, in the order the tasks end; the last call to end reports the
// combined result and finishes the future, which the tile's watcher follows.
//
// A cancelled future makes the calls that have not begun skip their work;
// the future finishes once the calls that run have ended, so nothing of the
// stage runs after the watcher reports the end.
//
// The hand-over between the threads goes through std::mutex and the
// promise, and is marked for ThreadSanitizer (filter/base/ThreadHandOff.h):
// Qt's pool and futures are not instrumented.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QFuture>
#include <QPromise>
#include <boost/shared_ptr.hpp>

#include "filter/RenderPipeline.h"
#include "filter/base/MVResult.h"

class PooledPreviewStage
{
public:
    // What the division threw, if it threw: the tile reports it as it reports
    // a failure while preparing a stage.
    enum class DivisionFailure { None, OutOfMemory, RenderError, Other };

    // Starts the stage: DivideIntoTasks(threadCount, params) off the GUI
    // thread, each task with a new RenderStageTaskProgress, then the tasks.
    // stage and params must stay as they are until the future has finished.
    static std::shared_ptr<PooledPreviewStage> Start(RenderStage<unsigned char>& stage,
                                                     RenderParameters<unsigned char>& params, int threadCount);

    PooledPreviewStage(PooledPreviewStage const&) = delete;
    PooledPreviewStage& operator=(PooledPreviewStage const&) = delete;

    // Runs work(0) .. work(count - 1), the first on the calling thread and
    // the others on the preview's task pool, and returns once all of them
    // have. work must not throw; not from a thread of that pool.
    static void RunSideBySide(int count, std::function<void(int)> const& work);

    QFuture<MVResult> Future() const { return future; }
    // The least fraction stored by the tasks' RenderStageTaskProgress (1 when
    // the stage has no such task), 0 until the division is done.
    double LeastTaskProgress() const;
    // Known once the future has finished.
    DivisionFailure Failure() const;
    bool Divided() const;
    size_t TaskCount() const;

private:
    struct Key {};

public:
    PooledPreviewStage(Key, RenderStage<unsigned char>& stage, RenderParameters<unsigned char>& params,
                       int threadCount);

private:
    static void Divide(std::shared_ptr<PooledPreviewStage> const& self);
    static void RunTask(std::shared_ptr<PooledPreviewStage> const& self, size_t index);
    // One call has ended with result; the last one finishes the future.
    void Ended(MVResult const& result);

    RenderStage<unsigned char>* stage;
    RenderParameters<unsigned char>* params;
    int threadCount;
    QPromise<MVResult> promise;
    QFuture<MVResult> future;

    mutable std::mutex mutex;
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> tasks;
    bool divided = false;
    DivisionFailure failure = DivisionFailure::None;
    MVResult combined{0};
    // The calls that have not ended yet, the division's own included.
    size_t pending = 1;
};
