#pragma once
// Marks the hand-over of work between threads through Qt's thread pool for
// ThreadSanitizer. Qt on this system is not built with the sanitizer, so the
// ordering its pool and futures give (everything written before a task is
// queued is visible to the task; everything a task wrote is visible once its
// future finished) is invisible to the tool. Code that queues tasks calls
// Publish() before starting them and Receive() after waiting; each task calls
// Receive() first and Publish() last. Without the sanitizer these are no-ops.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace ThreadHandOff {

#if defined(__SANITIZE_THREAD__)
inline char token;
inline void Publish() { __tsan_release(&token); }
inline void Receive() { __tsan_acquire(&token); }
#else
inline void Publish() {}
inline void Receive() {}
#endif

} // namespace ThreadHandOff
