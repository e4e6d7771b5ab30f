#pragma once
// Progress and cancel contracts shared by iterators, tasks, the preview and
// the final render.
#include <atomic>

#include "filter/base/MVResult.h"

class ProgressUpdateSink
{
public:
    virtual void Update(double fraction) = 0;
    virtual ~ProgressUpdateSink() = default;
};

// Maps its own 0..1 onto [start, end] of a parent sink (not owned), unclamped.
class ProgressRange : public ProgressUpdateSink
{
public:
    ProgressRange(ProgressUpdateSink* parent, double start, double end)
        : parent(parent), start(start), end(end) {}
    void Update(double x) override { parent->Update(start + (end - start) * x); }

    ProgressUpdateSink* parent;
    double start;
    double end;
};

// Drops every report: for callers that pass no sink.
class NoProgress final : public ProgressUpdateSink
{
public:
    void Update(double) override {}
};

// The last fraction one task reported, written by the task's thread and read
// by the thread that drives the render.
class RenderStageTaskProgress : public ProgressUpdateSink
{
public:
    void Update(double x) override { progress.store(x, std::memory_order_relaxed); }
    double Get() const { return progress.load(std::memory_order_relaxed); }

    std::atomic<double> progress{0.0};
};

class AbortTester
{
public:
    virtual bool Test() const = 0;
    // Throws RenderAbortException when Test() answers true.
    virtual void TestThrow() const = 0;
    virtual ~AbortTester() = default;
};

// An abort tester whose TestThrow follows its Test.
class SimpleAbortTester : public AbortTester
{
public:
    void TestThrow() const override
    {
        if (Test())
            throw RenderAbortException();
    }
};

// Never asks to stop.
class NeverAbort final : public SimpleAbortTester
{
public:
    bool Test() const override { return false; }
};
