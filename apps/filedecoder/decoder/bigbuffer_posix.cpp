/*
 * Asks the kernel for huge pages and early mapping of a large buffer; both are hints whose results
 * are ignored, so a refusal costs only speed.
 */
#include "bigbuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void adviseLargeBuffer(const void* data, std::size_t size)
{
#ifdef MADV_HUGEPAGE  // Linux only; other systems have no such advice
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14; older kernels refuse it
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    if (size < kHugePage)
        return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds inwards to whole pages, leaving neighbouring memory out: with 4096-byte pages, data
    // at 0x1010 begins at 0x2000.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end <= begin)
        return;
    void* const start = reinterpret_cast<void*>(begin);
    ::madvise(start, end - begin, MADV_HUGEPAGE);
    ::madvise(start, end - begin, kPopulateWrite);
#else
    static_cast<void>(data);
    static_cast<void>(size);
#endif
}
