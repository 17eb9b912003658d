#include "wrongpassword.h"

#include "secret.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// What a wrong password's lucky last block nearly always ends in.
constexpr std::size_t kLuckyPaddingLength = 1;

constexpr std::size_t kByteValues = 256;

// The chi-square statistic of random bytes' counts over the 256 byte values follows the chi-square
// distribution with 255 degrees of freedom (mean 255, standard deviation 22.6); this is the point
// that it exceeds with probability 10^-6. Text scores far above it: a few hundred bytes of text
// already score in the thousands, since a text uses few byte values and some of them very often.
//
// Short samples: the statistic's mean stays 255 at any length, but with few bytes it only tells how
// many of them repeat. A short text that repeats no character scores like random bytes, so there
// the test cannot tell text from random bytes. (Its tail is heavier too: 15 random bytes pass the
// limit about 0.2% of the time, 63 of them about 0.02%.) Random bytes must therefore also hold a
// byte that text never holds. Random bytes hold one with probability 1 - (230/256)^n: 80% of
// 15 bytes, 96% of 31, 99.9% of 63, all but certainly beyond; text, never. So a short wrong
// password's random bytes are sometimes let through, and a short text is never taken for them.
constexpr double kChiSquareLimit = 377.08;

// Bytes of text in any character set: everything but the control characters that text does not
// use (those other than backspace, tab, line and page breaks, carriage return and escape) and DEL.
bool isTextByte(unsigned char byte)
{
    if (byte >= 0x20)
        return byte != 0x7f;
    return (byte >= '\b' && byte <= '\r') || byte == 0x1b;
}

bool holdsNonTextByte(const unsigned char* bytes, std::size_t length)
{
    return std::any_of(bytes, bytes + length, [](unsigned char byte) { return !isTextByte(byte); });
}

// Pearson's statistic of the byte counts against equal counts: sum((count - n/256)^2 / (n/256)),
// which is 256/n * sum(count^2) - n. `length` is not 0.
double chiSquare(const unsigned char* bytes, std::size_t length)
{
    std::array<std::size_t, kByteValues> counts{};
    const WipeOnExit countsWipe(counts.data(), sizeof counts);  // they tell of the plaintext
    for (std::size_t i = 0; i < length; ++i)
        ++counts[bytes[i]];
    double squares = 0;
    for (const std::size_t count : counts)
        squares += static_cast<double>(count) * static_cast<double>(count);
    const double n = static_cast<double>(length);
    return static_cast<double>(kByteValues) / n * squares - n;
}

}  // namespace

namespace decoding {

bool startsWithFileSignature(const unsigned char* start, std::size_t length)
{
    return std::any_of(std::begin(kFileSignatures), std::end(kFileSignatures), [&](const FileSignature& mark) {
        return length >= mark.offset + mark.bytes.size() &&
               std::memcmp(start + mark.offset, mark.bytes.data(), mark.bytes.size()) == 0;
    });
}

bool looksLikeRandomBytes(const unsigned char* bytes, std::size_t length)
{
    return holdsNonTextByte(bytes, length) && chiSquare(bytes, length) <= kChiSquareLimit;
}

bool looksLikeWrongPassword(const unsigned char* start, std::size_t length, std::size_t paddingLength)
{
    const std::size_t judged = std::min(length, kJudgedLength);
    return paddingLength == kLuckyPaddingLength && !startsWithFileSignature(start, judged) &&
           looksLikeRandomBytes(start, judged);
}

}  // namespace decoding
