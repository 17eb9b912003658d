/*
 * Matches a plaintext's first bytes against kFileSignatures; both public functions rely on the
 * same masked comparison, so they agree on what bears a mark.
 */
#include "decoder/contentkind.h"

#include <algorithm>
#include <bitset>
#include <iterator>

namespace {

bool bearsSignature(const unsigned char* start, std::size_t length,
                    const decoding::FileSignature& mark)
{
    // Must precede the reads below: tar's mark at offset 257 needs 262 bytes, so a 16-byte block
    // never bears it.
    if (length < mark.offset + mark.bytes.size())
        return false;
    for (std::size_t i = 0; i < mark.bytes.size(); ++i) {
        // A mask that is given must be as long as the mark's bytes, since the index is unchecked.
        const unsigned char mask =
            mark.mask.empty() ? 0xff : static_cast<unsigned char>(mark.mask[i]);
        // With ff f2 under mask ff f6, a second byte fb passes: fb ^ f2 is 09, and 09 & f6 is 0.
        if (((start[mark.offset + i] ^ static_cast<unsigned char>(mark.bytes[i])) & mask) != 0)
            return false;
    }
    return true;
}

// The bits that the mark fixes.
std::size_t fixedBits(const decoding::FileSignature& mark)
{
    std::size_t bits = 0;
    for (std::size_t i = 0; i < mark.bytes.size(); ++i) {
        const auto mask = mark.mask.empty() ? 0xffU : static_cast<unsigned char>(mark.mask[i]);
        // Mask ff 80 fe adds 8 + 1 + 7 = 16 bits.
        bits += static_cast<std::size_t>(std::bitset<8>(mask).count());
    }
    return bits;
}

}  // namespace

namespace decoding {

bool startsWithFileSignature(const unsigned char* start, std::size_t length)
{
    return std::any_of(
        std::begin(kFileSignatures), std::end(kFileSignatures),
        [&](const FileSignature& mark) { return bearsSignature(start, length, mark); });
}

std::size_t signatureBits(const unsigned char* start, std::size_t length)
{
    std::size_t strongest = 0;
    // No stop at the first match: a start with MZ at 0 and ftyp at 4 yields 32, not 16.
    for (const FileSignature& mark : kFileSignatures) {
        if (bearsSignature(start, length, mark))
            strongest = std::max(strongest, fixedBits(mark));
    }
    return strongest;
}

}  // namespace decoding
