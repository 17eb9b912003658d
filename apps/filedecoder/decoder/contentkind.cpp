#include "decoder/contentkind.h"

#include <algorithm>
#include <iterator>

namespace {

bool bearsSignature(const unsigned char* start, std::size_t length,
                    const decoding::FileSignature& mark)
{
    if (length < mark.offset + mark.bytes.size())
        return false;
    for (std::size_t i = 0; i < mark.bytes.size(); ++i) {
        const unsigned char mask =
            mark.mask.empty() ? 0xff : static_cast<unsigned char>(mark.mask[i]);
        if (((start[mark.offset + i] ^ static_cast<unsigned char>(mark.bytes[i])) & mask) != 0)
            return false;
    }
    return true;
}

}  // namespace

namespace decoding {

bool startsWithFileSignature(const unsigned char* start, std::size_t length)
{
    return std::any_of(
        std::begin(kFileSignatures), std::end(kFileSignatures),
        [&](const FileSignature& mark) { return bearsSignature(start, length, mark); });
}

}  // namespace decoding
