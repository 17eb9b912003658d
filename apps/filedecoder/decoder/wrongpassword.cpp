#include "decoder/wrongpassword.h"

#include "base/secret.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// Each model gives the bytes a probability; its evidence is the logarithm of that probability over
// the one random bytes have (256^-n), the sum of each byte's or character's log(256^length * p).
// Random bytes lose under every model on average, and the more bytes, the surer: the bar is passed
// only by bytes that some model explains far better than chance does.

namespace {

// What a wrong password's lucky last block nearly always ends in.
constexpr std::size_t kLuckyPaddingLength = 1;

// Data must be about 20 times likelier under some model than as random bytes. Measured with
// bench/wrong-password-rates.sh, random bytes with a single padding byte get through (past this
// bar, or by a file signature) 2.3% of the time at 15 bytes, 0.63% at 31, 0.084% at 63 and 0.07%
// at 4,095 (the start of 64 bytes, judged alone too, lets through as many as 63 bytes do); text of
// 15 bytes with three control bytes in it still scores about 6.
constexpr double kEvidenceNeeded = 3.0;

constexpr double kImpossible = -std::numeric_limits<double>::infinity();

// The byte classes that the models of text give their probabilities to.
enum class ByteClass { space, printable, textControl, nonTextControl, high };

// Printable ASCII and the usual white space: 98 values (space among them).
bool isPrintableOrWhiteSpace(unsigned char byte)
{
    return (byte >= 0x20 && byte < 0x7f) || byte == '\t' || byte == '\n' || byte == '\r';
}

ByteClass classOf(unsigned char byte)
{
    if (byte >= 0x80)
        return ByteClass::high;
    if (byte == ' ')
        return ByteClass::space;
    if (isPrintableOrWhiteSpace(byte))
        return ByteClass::printable;
    return decoding::isTextByte(byte) ? ByteClass::textControl : ByteClass::nonTextControl;
}

constexpr double kPrintableValues = 97;  // besides the space
constexpr double kTextControlValues = 4;
constexpr double kNonTextControlValues = 26;
constexpr double kHighValues = 128;

// How much of a text each class makes, shared by its values alike.
struct ClassShares {
    double space;
    double printable;
    double textControl;
    double nonTextControl;
    double high;
};

using ByteScores = std::array<double, 256>;

// log(256 * p) for each byte value, under a model of bytes drawn one by one with these shares.
ByteScores scoresOf(const ClassShares& shares)
{
    ByteScores scores{};
    for (unsigned value = 0; value < 256; ++value) {
        double p = 0;
        switch (classOf(static_cast<unsigned char>(value))) {
        case ByteClass::space:
            p = shares.space;
            break;
        case ByteClass::printable:
            p = shares.printable / kPrintableValues;
            break;
        case ByteClass::textControl:
            p = shares.textControl / kTextControlValues;
            break;
        case ByteClass::nonTextControl:
            p = shares.nonTextControl / kNonTextControlValues;
            break;
        case ByteClass::high:
            p = shares.high / kHighValues;
            break;
        }
        scores[value] = std::log(256 * p);
    }
    return scores;
}

// Mostly ASCII: English and the other languages of Latin letters, in any one-byte set or UTF-8,
// source code, records with a few separators.
const ByteScores& latinTextScores()
{
    static const ByteScores scores = scoresOf({0.14, 0.74, 0.004, 0.03, 0.086});
    return scores;
}

// Mostly letters above ASCII, between spaces: Cyrillic, Greek, Hebrew, Arabic or Thai in their
// one-byte sets.
const ByteScores& alphabetTextScores()
{
    static const ByteScores scores = scoresOf({0.12, 0.16, 0.002, 0.028, 0.69});
    return scores;
}

double scoreBytes(const ByteScores& scores, const unsigned char* bytes, std::size_t length)
{
    double sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += scores[bytes[i]];
    return sum;
}

// UTF-8 text: its characters by their length in bytes, each length's share spread over its code
// points. Bytes that are no UTF-8 make it impossible; a character that the sample's end cuts counts
// nothing.
double scoreUtf8(const unsigned char* bytes, std::size_t length)
{
    const double ascii = std::log(256 * 0.5 / 98), textControl = std::log(256 * 0.002 / 4),
                 nonTextControl = std::log(256 * 0.01 / 26),
                 twoBytes = std::log(65536 * 0.25 / 1920),
                 threeBytes = std::log(16777216 * 0.228 / 61440),
                 fourBytes = std::log(4294967296.0 * 0.01 / 1048576);
    double sum = 0;
    for (std::size_t i = 0; i < length;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            const ByteClass type = classOf(lead);
            sum += type == ByteClass::nonTextControl ? nonTextControl
                   : type == ByteClass::textControl  ? textControl
                                                     : ascii;
            ++i;
            continue;
        }
        const std::size_t size = lead >= 0xc2 && lead <= 0xdf   ? 2
                                 : lead >= 0xe0 && lead <= 0xef ? 3
                                 : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                                : 0;
        if (size == 0)
            return kImpossible;
        for (std::size_t k = 1; k < size; ++k) {
            if (i + k == length)
                return sum;  // cut by the sample's end
            if ((bytes[i + k] & 0xc0) != 0x80)
                return kImpossible;
        }
        const unsigned char second = bytes[i + 1];
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) ||
            (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second >= 0x90))
            return kImpossible;
        sum += size == 2 ? twoBytes : size == 3 ? threeBytes : fourBytes;
        i += size;
    }
    return sum;
}

// A range of byte values; empty where low > high.
struct ByteRange {
    unsigned char low, high;

    bool holds(unsigned char byte) const { return byte >= low && byte <= high; }
    double size() const { return high >= low ? high - low + 1.0 : 0.0; }
};
constexpr ByteRange kNoRange{1, 0};

// A double-byte character set: a lead byte in one of two ranges and a trail byte in one of two
// make a character.
struct DoubleByteSet {
    ByteRange lead[2];
    ByteRange trail[2];

    bool isLead(unsigned char byte) const { return lead[0].holds(byte) || lead[1].holds(byte); }
    bool isTrail(unsigned char byte) const { return trail[0].holds(byte) || trail[1].holds(byte); }
    double characters() const
    {
        return (lead[0].size() + lead[1].size()) * (trail[0].size() + trail[1].size());
    }
};

// EUC (Japanese, Chinese, Korean), Shift_JIS, Big5, GBK.
constexpr DoubleByteSet kDoubleByteSets[] = {
    {{{0xa1, 0xfe}, kNoRange}, {{0xa1, 0xfe}, kNoRange}},
    {{{0x81, 0x9f}, {0xe0, 0xfc}}, {{0x40, 0x7e}, {0x80, 0xfc}}},
    {{{0xa1, 0xf9}, kNoRange}, {{0x40, 0x7e}, {0xa1, 0xfe}}},
    {{{0x81, 0xfe}, kNoRange}, {{0x40, 0x7e}, {0x80, 0xfe}}},
};

// Text in a double-byte set: ASCII, pairs that make characters, and a few high bytes alone.
double scoreDoubleBytes(const DoubleByteSet& set, const unsigned char* bytes, std::size_t length)
{
    static const ByteScores single = scoresOf({0.05, 0.3, 0.002, 0.008, 0.04});
    const double pair = std::log(65536 * 0.6 / set.characters());
    double sum = 0;
    for (std::size_t i = 0; i < length;) {
        if (set.isLead(bytes[i]) && i + 1 < length && set.isTrail(bytes[i + 1])) {
            sum += pair;
            i += 2;
        } else {
            sum += single[bytes[i]];
            ++i;
        }
    }
    return sum;
}

// Data that repeats its values: each value's probability is what the counts so far give it
// (count + 1/8, over the values so far + 32). A small pseudo-count makes a value that is new cost
// much and one that repeats win much: random bytes, which repeat little, lose from about 30 bytes
// on, and skewed data wins at once. `valueAt` reads the value at a byte.
template <typename ValueAt>
double scoreRepeatsOf(const unsigned char* bytes, std::size_t length, ValueAt valueAt)
{
    constexpr double kPseudoCount = 0.125;
    std::array<double, 256> counts{};
    const WipeOnExit countsWipe(counts.data(), sizeof counts);  // they tell of the plaintext
    double sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char value = valueAt(bytes + i);
        sum += std::log(256 * (counts[value] + kPseudoCount) /
                        (static_cast<double>(i) + 256 * kPseudoCount));
        ++counts[value];
    }
    return sum;
}

double scoreRepeats(const unsigned char* bytes, std::size_t length)
{
    return scoreRepeatsOf(bytes, length, [](const unsigned char* at) { return *at; });
}

// Data whose steps from byte to byte repeat: counters, sorted tables, the gradients of pictures.
double scoreRepeatedSteps(const unsigned char* bytes, std::size_t length)
{
    if (length == 0)
        return 0;
    return scoreRepeatsOf(bytes + 1, length - 1, [](const unsigned char* at) {
        return static_cast<unsigned char>(at[0] - at[-1]);
    });
}

// A piece of text cut out of the middle may start inside a UTF-8 character: its continuation bytes
// (at most three) count nothing.
double scoreUtf8FromAnywhere(const unsigned char* bytes, std::size_t length)
{
    std::size_t skipped = 0;
    while (skipped < std::min<std::size_t>(length, 3) && (bytes[skipped] & 0xc0) == 0x80)
        ++skipped;
    return scoreUtf8(bytes + skipped, length - skipped);
}

// How much likelier the bytes are under the best of the models than as random bytes.
double bestScore(const unsigned char* bytes, std::size_t length)
{
    double best =
        std::max({scoreBytes(latinTextScores(), bytes, length),
                  scoreBytes(alphabetTextScores(), bytes, length), scoreUtf8(bytes, length),
                  scoreRepeats(bytes, length), scoreRepeatedSteps(bytes, length)});
    for (const DoubleByteSet& set : kDoubleByteSets)
        best = std::max(best, scoreDoubleBytes(set, bytes, length));
    return best;
}

}  // namespace

namespace decoding {

double evidenceOfData(const unsigned char* bytes, std::size_t length)
{
    // Data that starts as text or as a table and goes on as something else (a font with an
    // encrypted part) is data: its start alone is judged too.
    double best = bestScore(bytes, length);
    for (std::size_t start = 64; start < length; start *= 4)
        best = std::max(best, bestScore(bytes, start));
    return best;
}

double evidenceOfText(const unsigned char* first, std::size_t firstLength,
                      const unsigned char* last, std::size_t lastLength)
{
    const auto both = [&](const ByteScores& scores) {
        return scoreBytes(scores, first, firstLength) + scoreBytes(scores, last, lastLength);
    };
    double best =
        std::max({both(latinTextScores()), both(alphabetTextScores()),
                  scoreUtf8(first, firstLength) + scoreUtf8FromAnywhere(last, lastLength)});
    for (const DoubleByteSet& set : kDoubleByteSets) {
        best = std::max(best, scoreDoubleBytes(set, first, firstLength) +
                                  scoreDoubleBytes(set, last, lastLength));
    }
    return best;
}

bool looksLikeRandomBytes(const unsigned char* bytes, std::size_t length)
{
    return length > 0 && evidenceOfData(bytes, length) < kEvidenceNeeded;
}

bool looksLikeWrongPassword(const unsigned char* start, std::size_t length,
                            std::size_t paddingLength)
{
    const std::size_t judged = std::min(length, kJudgedLength);
    return paddingLength == kLuckyPaddingLength && !startsWithFileSignature(start, judged) &&
           looksLikeRandomBytes(start, judged);
}

}  // namespace decoding
