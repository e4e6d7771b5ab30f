/*
 * Asks the kernel for large pages on big buffers and tells whether AVX2 code may run, with
 * fallbacks for other platforms.
 */
#include "image/system/ProcessorSpeed.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

void AdviseLargePages(void* memory, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    if (!memory || bytes < 2 * huge || start > UINTPTR_MAX - bytes)
        return;
    // The start rounds up and the end down to 2 MiB, so memory outside the buffer is not touched:
    // 5 MiB starting at 3 MiB advises 4 to 8 MiB.
    const uintptr_t first = (start + huge - 1) & ~(huge - 1);
    const uintptr_t end = (start + bytes) & ~(huge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

bool ProcessorHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    // Evaluated once, on the first call; later changes to the environment variable have no effect.
    static const bool has = [] {
        // Set (to anything but "0"), the plain loops run everywhere: the
        // tests run them on processors that have AVX2.
        char const* plain = std::getenv("VORLEN_PLAIN_CODE_PATHS");
        if (plain && *plain && std::strcmp(plain, "0") != 0)
            return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
