/*
 * Translates between result codes and C++ exceptions in both directions, so a failure can travel
 * as a number and be raised again by its receiver.
 */
#include "filter/base/MVResult.h"

void MVResult::ThrowIfNotSucceeded() const
{
    switch (code) {
    case Success:
        return;
    case Cancelled:
        throw RenderAbortException();
    case OutOfMemory:
        throw std::bad_alloc();
    default:
        throw RenderException();
    }
}

MVResult MVResult::FromCurrentException() noexcept
{
    try {
        // Rethrowing needs an exception in flight; without one the language calls std::terminate.
        throw;
    } catch (std::bad_alloc const&) {
        return MVResult(OutOfMemory);
    } catch (RenderAbortException const&) {
        return MVResult(Cancelled);
    } catch (...) {
        return MVResult(Error);
    }
}
