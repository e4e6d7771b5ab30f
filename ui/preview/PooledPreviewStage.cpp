#include "ui/preview/PooledPreviewStage.h"

#include <algorithm>
#include <condition_variable>
#include <new>

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include "filter/base/Progress.h"
#include "filter/base/ThreadHandOff.h"
#include "ui/preview/PreviewTile.h"

namespace {

// The divisions run on a thread of their own, not on the global pool: the
// blur stage's division runs work on the global pool and waits for it
// (filter/MapOnPool.h), which a call running on that pool must not do. One
// stage is divided at a time.
QThreadPool& DivisionPool()
{
    struct Pool : QThreadPool
    {
        Pool() { setMaxThreadCount(1); }
    };
    static Pool pool;
    return pool;
}

// The tasks run on a pool of the preview's own, one thread per core, not on
// the global pool: Qt's raster engine splits large fills and image draws of
// the GUI thread into calls on the global pool and waits for them, so a pass
// whose tasks held every thread of that pool would stall every paint of the
// window behind the stage's queued tasks.
QThreadPool& TaskPool()
{
    struct Pool : QThreadPool
    {
        Pool() { setMaxThreadCount(QThread::idealThreadCount()); }
    };
    static Pool pool;
    return pool;
}

} // namespace

void PooledPreviewStage::RunSideBySide(int count, std::function<void(int)> const& work)
{
    struct Latch
    {
        std::mutex mutex;
        std::condition_variable done;
        int left = 0;
    } latch;
    latch.left = count - 1;
    auto ended = [&latch] {
        std::lock_guard<std::mutex> locked(latch.mutex);
        if (--latch.left == 0)
            latch.done.notify_one();
    };
    for (int i = 1; i < count; ++i) {
        try {
            QRunnable* call = QRunnable::create([&work, &ended, i] {
                ThreadHandOff::Receive();
                work(i);
                ThreadHandOff::Publish();
                ended();
            });
            ThreadHandOff::Publish();
            TaskPool().start(call);
        } catch (...) {
            // A call that could not be queued runs here.
            work(i);
            ended();
        }
    }
    work(0);
    std::unique_lock<std::mutex> locked(latch.mutex);
    latch.done.wait(locked, [&latch] { return latch.left == 0; });
    ThreadHandOff::Receive();
}

PooledPreviewStage::PooledPreviewStage(Key, RenderStage<unsigned char>& stage, RenderParameters<unsigned char>& params,
                                       int threadCount)
    : stage(&stage), params(&params), threadCount(threadCount)
{
}

std::shared_ptr<PooledPreviewStage> PooledPreviewStage::Start(RenderStage<unsigned char>& stage,
                                                              RenderParameters<unsigned char>& params, int threadCount)
{
    auto self = std::make_shared<PooledPreviewStage>(Key{}, stage, params, threadCount);
    self->promise.start();
    self->future = self->promise.future();
    QRunnable* division = QRunnable::create([self] {
        // Before the call reads what it captured.
        ThreadHandOff::Receive();
        Divide(self);
    });
    ThreadHandOff::Publish();
    DivisionPool().start(division);
    return self;
}

void PooledPreviewStage::Divide(std::shared_ptr<PooledPreviewStage> const& self)
{
    ThreadHandOff::Receive();
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> made;
    DivisionFailure failed = DivisionFailure::None;
    if (!self->promise.isCanceled()) {
        try {
            made = self->stage->DivideIntoTasks(self->threadCount, self->params);
            for (auto const& task : made)
                task->SetProgress(boost::shared_ptr<ProgressUpdateSink>(new RenderStageTaskProgress));
        } catch (std::bad_alloc const&) {
            failed = DivisionFailure::OutOfMemory;
        } catch (RenderException const&) {
            failed = DivisionFailure::RenderError;
        } catch (...) {
            failed = DivisionFailure::Other;
        }
        if (failed != DivisionFailure::None)
            made.clear();
    }
    {
        std::lock_guard<std::mutex> locked(self->mutex);
        self->tasks = std::move(made);
        self->failure = failed;
        self->divided = true;
        self->pending += self->tasks.size();
    }
    // The pool starts calls in the order they come: the tasks keep the order
    // the stage gave them (the blur stage's costliest first).
    QThreadPool* const pool = &TaskPool();
    const size_t count = self->TaskCount();
    for (size_t i = 0; i < count; ++i) {
        try {
            QRunnable* call = QRunnable::create([self, i] {
                ThreadHandOff::Receive();
                RunTask(self, i);
            });
            ThreadHandOff::Publish();
            pool->start(call);
        } catch (...) {
            // The calls that could not be queued end here, as tasks out of
            // memory.
            for (size_t k = i; k < count; ++k)
                self->Ended(MVResult(MVResult::OutOfMemory));
            break;
        }
    }
    self->Ended(MVResult(MVResult::Success));
}

void PooledPreviewStage::RunTask(std::shared_ptr<PooledPreviewStage> const& self, size_t index)
{
    ThreadHandOff::Receive();
    boost::shared_ptr<RenderStageTask<unsigned char>> task;
    {
        std::lock_guard<std::mutex> locked(self->mutex);
        task = self->tasks[index];
    }
    const MVResult result = self->promise.isCanceled() ? MVResult(MVResult::Cancelled)
                                                        : PreviewTileTasks::ProcessTask()(std::move(task));
    self->Ended(result);
}

void PooledPreviewStage::Ended(MVResult const& result)
{
    bool last;
    MVResult whole;
    {
        std::lock_guard<std::mutex> locked(mutex);
        PreviewTileTasks::ReduceTaskResults(combined, result);
        last = --pending == 0;
        whole = combined;
    }
    if (!last)
        return;
    promise.addResult(whole);
    ThreadHandOff::Publish();
    promise.finish();
}

double PooledPreviewStage::LeastTaskProgress() const
{
    std::lock_guard<std::mutex> locked(mutex);
    if (!divided)
        return 0.0;
    double least = 1.0;
    for (auto const& task : tasks) {
        const boost::shared_ptr<ProgressUpdateSink> sink = task->Progress();
        if (auto const* p = dynamic_cast<RenderStageTaskProgress const*>(sink.get()))
            least = std::min(least, p->Get());
    }
    return least;
}

PooledPreviewStage::DivisionFailure PooledPreviewStage::Failure() const
{
    std::lock_guard<std::mutex> locked(mutex);
    return failure;
}

bool PooledPreviewStage::Divided() const
{
    std::lock_guard<std::mutex> locked(mutex);
    return divided;
}

size_t PooledPreviewStage::TaskCount() const
{
    std::lock_guard<std::mutex> locked(mutex);
    return tasks.size();
}
