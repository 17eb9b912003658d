// Allocation of the large buffers that hold a whole file.
#pragma once

#include <cstddef>

// Advises the system that [data, data + size) is about to be filled: on Linux, back it with huge
// pages and map it in one go, which saves one page fault per 4 KiB (the largest cost of holding a
// big file in memory). Call between reserving the capacity and filling it. A no-op on other systems and for
// small sizes.
void adviseLargeBuffer(const void* data, std::size_t size);

// Makes `buffer` (a std::vector or std::string) `size` zero bytes long, advised as above.
template <typename Buffer>
void resizeLargeBuffer(Buffer& buffer, std::size_t size)
{
    buffer.reserve(size);
    adviseLargeBuffer(buffer.data(), size);
    buffer.resize(size);
}
