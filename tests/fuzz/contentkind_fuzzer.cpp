// libFuzzer target for what a plaintext's first bytes say it is and for the wrong-password guard.
// The first input byte is the padding length (1 to 16) the plaintext is judged with; the rest is
// the plaintext's start. Checked: the signatures against a plain reading of kFileSignatures; the
// guard's judgement against its own definition (a single padding byte, no signature in the judged
// bytes, random-looking judged bytes) and against bytes beyond the judged length; the evidence is
// a number, never NaN.
#include "decoder/contentkind.h"
#include "decoder/wrongpassword.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool bearsReference(const decoding::FileSignature& mark, const unsigned char* start,
                    std::size_t length)
{
    if (length < mark.offset + mark.bytes.size())
        return false;
    for (std::size_t i = 0; i < mark.bytes.size(); ++i) {
        const unsigned mask = mark.mask.empty() ? 0xFFu : static_cast<unsigned char>(mark.mask[i]);
        if (((start[mark.offset + i] ^ static_cast<unsigned char>(mark.bytes[i])) & mask) != 0)
            return false;
    }
    return true;
}

bool startsWithReference(const unsigned char* start, std::size_t length)
{
    return std::any_of(
        std::begin(decoding::kFileSignatures), std::end(decoding::kFileSignatures),
        [&](const decoding::FileSignature& mark) { return bearsReference(mark, start, length); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t padding = data[0] % 16 + 1;
    const unsigned char* start = data + 1;
    const std::size_t length = size - 1;
    const std::size_t judged = std::min(length, decoding::kJudgedLength);

    if (decoding::startsWithFileSignature(start, length) != startsWithReference(start, length))
        std::abort();
    if (std::isnan(decoding::evidenceOfData(start, judged)))
        std::abort();
    const bool wrong = decoding::looksLikeWrongPassword(start, length, padding);
    const bool definition = padding == 1 && !decoding::startsWithFileSignature(start, judged) &&
                            decoding::looksLikeRandomBytes(start, judged);
    if (wrong != definition || wrong != decoding::looksLikeWrongPassword(start, judged, padding))
        std::abort();
    // Eight bytes or more that repeat one value are never random.
    if (wrong && judged >= 8 &&
        std::all_of(start, start + judged, [start](unsigned char b) { return b == start[0]; }))
        std::abort();
    return 0;
}
