/*
 * Asks the Linux kernel to back a large buffer with huge pages and to map it for writing before
 * its first use; on other systems it does nothing.
 */
#include "bigbuffer.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, which costs nothing
#endif

void adviseLargeBuffer(const void* data, std::size_t size)
{
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    if (size < kHugePage)
        return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds inwards to whole pages, so memory beside the buffer is untouched: with 4096-byte
    // pages, 0x1010 begins at 0x2000.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end <= begin)
        return;
    void* const start = reinterpret_cast<void*>(begin);
    ::madvise(start, end - begin, MADV_HUGEPAGE);
    ::madvise(start, end - begin, MADV_POPULATE_WRITE);
}

#else

void adviseLargeBuffer(const void*, std::size_t) {}

#endif
