#pragma once
// The result code that crosses every task, interface and host boundary, the
// render exceptions and the rule that turns one into the other.
#include <exception>
#include <new>

class RenderException : public std::exception
{
};

class RenderAbortException : public RenderException
{
};

class MVResult
{
public:
    enum Code { Success = 0, Cancelled = 1, Error = -1, OutOfMemory = -108 };

    MVResult() = default;
    MVResult(int c) : code(c) {}

    operator int() const { return code; }
    bool Succeeded() const { return code == 0; }

    // 0 returns; 1 throws RenderAbortException; -108 std::bad_alloc; any other
    // code RenderException.
    void ThrowIfNotSucceeded() const;

    // The code that stands for the exception being handled: call inside a
    // catch block (std::bad_alloc -108, RenderAbortException 1, else -1).
    static MVResult FromCurrentException() noexcept;

    int code = 0;
};

// Folds one task's result into the combined result: -108 over -1 over 1 over 0;
// codes other than these leave the combined result unchanged.
inline void ReduceTaskResults(MVResult& combined, MVResult const& next)
{
    switch (next.code) {
    case MVResult::OutOfMemory:
        combined.code = MVResult::OutOfMemory;
        break;
    case MVResult::Error:
        if (combined.code == MVResult::Success || combined.code == MVResult::Cancelled)
            combined.code = MVResult::Error;
        break;
    case MVResult::Cancelled:
        if (combined.code == MVResult::Success)
            combined.code = MVResult::Cancelled;
        break;
    default:
        break;
    }
}

// Runs f and turns what it throws into a result code.
template <typename F>
MVResult RunCatchingRenderExceptions(F&& f) noexcept
{
    try {
        f();
        return MVResult(0);
    } catch (...) {
        return MVResult::FromCurrentException();
    }
}
