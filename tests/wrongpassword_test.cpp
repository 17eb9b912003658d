// Wrong passwords that pass the padding check: the judgement of a plaintext's start (decoder), and
// the encoded file's answer at its check, on files written by `openssl enc` with the right password
// and with wrong passwords that it accepts too (tests/data/make-lucky-wrong-passwords.sh).
#include "encodedfile.h"
#include "test_support.h"
#include "wrongpassword.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using testsupport::dataPath;
using testsupport::kShippedPassword;
using testsupport::readFileBytes;

namespace {

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string repeatedUpTo(const std::string& piece, std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += piece;
    text.resize(size);
    return text;
}

const char kEnglish[] =
    "It was the best of times, it was the worst of times, it was the age of wisdom, it was the age "
    "of foolishness, it was the epoch of belief, it was the epoch of incredulity.\n";
const char kLatin1[] = "Caf\xe9 cr\xe8" "me, na\xefve fa\xe7" "ade; \xa9 2026 \xc0 bient\xf4t.\r\n";

// Text that uses many byte values evenly: random digits of a base (base64, hex) in lines.
std::string digitLines(std::size_t size, const std::string& digits, std::size_t lineLength,
                       unsigned seed)
{
    const std::string bytes = randomBytes(size, seed);
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += digits[static_cast<unsigned char>(bytes[i]) % digits.size()];
        if (text.size() % (lineLength + 1) == lineLength)
            text += '\n';
    }
    return text.substr(0, size);
}

std::string base64Lines(std::size_t size)
{
    return digitLines(size, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 76, 7);
}

std::string hexLines(std::size_t size) { return digitLines(size, "0123456789abcdef", 64, 8); }

bool judge(const std::string& start, std::size_t padding)
{
    return decoding::looksLikeWrongPassword(reinterpret_cast<const unsigned char*>(start.data()),
                                            start.size(), padding);
}

// ---- The judgement of a plaintext's start ----

struct Sample {
    const char* name;
    std::string start;
    std::size_t padding;
    bool wrongPassword;
};

void PrintTo(const Sample& c, std::ostream* out) { *out << c.name; }

class Judgement : public testing::TestWithParam<Sample> {};

TEST_P(Judgement, TellsAWrongPasswordsRandomBytesFromData)
{
    const Sample& c = GetParam();
    EXPECT_EQ(judge(c.start, c.padding), c.wrongPassword);
}

const std::string kRandom = randomBytes(4095, 1);
const std::string kGzip = readFileBytes(dataPath("sample.tar.gz"));

INSTANTIATE_TEST_SUITE_P(
    WrongPassword, Judgement,
    testing::Values(
        // A wrong password's bytes, as long as the judgement reads and beyond.
        Sample{"random", kRandom, 1, true},
        Sample{"random_8_KiB", randomBytes(8191, 2), 1, true},
        // Longer padding: no wrong password's (but one in 65536), so never asked.
        Sample{"random_two_padding_bytes", kRandom, 2, false},
        Sample{"random_sixteen_padding_bytes", kRandom, 16, false},
        // Text, of every kind and length, is never taken for random bytes.
        Sample{"english", repeatedUpTo(kEnglish, 4095), 1, false},
        Sample{"xml", readFileBytes(dataPath("good_ascii.xml")), 1, false},
        Sample{"utf8", readFileBytes(dataPath("good_utf8.xml")), 1, false},
        Sample{"latin1", repeatedUpTo(kLatin1, 4095), 1, false},
        Sample{"base64", base64Lines(4095), 1, false},
        Sample{"hex", hexLines(4095), 1, false},
        Sample{"zero_bytes", std::string(4095, '\0'), 1, false},
        Sample{"text_with_zero_bytes", readFileBytes(dataPath("good_zeros.bin")), 1, false},
        // Short samples: the byte counts tell little. A short text that repeats nothing still holds
        // no byte that text does not hold; random bytes nearly always do.
        Sample{"short_text_without_repeats", "Kx9#mQ2$vL7@pR4", 1, false},
        Sample{"short_random", std::string("\x8e\x03\xd1\x5a\xf7\x2c\x90\x41\xbb\x19\xe6\x74\x0d\xa8\x36", 15), 1,
               true},
        Sample{"short_random_without_control_bytes",
               std::string("\x8e\x23\xd1\x5a\xf7\x2c\x90\x41\xbb\x59\xe6\x74\x2d\xa8\x36", 15), 1, false},
        Sample{"nothing", "", 1, false},
        // Compressed data looks random: its signature tells it apart, and without one it is asked.
        Sample{"gzip", kGzip, 1, false},
        Sample{"gzip_without_its_header", kGzip.substr(10), 1, true},
        Sample{"tar_mark_at_the_start", "ustar" + kRandom.substr(5), 1, true},
        Sample{"tar_mark_cut_short", kRandom.substr(0, 257) + "usta", 1, true},
        // Only the first kJudgedLength bytes count.
        Sample{"random_then_text", randomBytes(4096, 3) + repeatedUpTo(kEnglish, 4096), 1, true},
        Sample{"text_then_random", repeatedUpTo(kEnglish, 4096) + randomBytes(4096, 4), 1, false}),
    [](const testing::TestParamInfo<Sample>& test) { return std::string(test.param.name); });

// Random bytes with any known signature in its place are asked about no more; with its last byte
// changed, a signature is none.
TEST(WrongPassword, EveryKnownSignatureMarksData)
{
    for (const decoding::FileSignature& mark : decoding::kFileSignatures) {
        SCOPED_TRACE(std::string(mark.bytes) + " at " + std::to_string(mark.offset));
        std::string start = kRandom;
        start.replace(mark.offset, mark.bytes.size(), mark.bytes);
        EXPECT_FALSE(judge(start, 1));
        start[mark.offset + mark.bytes.size() - 1] ^= 0x40;
        EXPECT_TRUE(judge(start, 1));
    }
}

// Random bytes are judged so at every length from a hundred bytes on, whatever they are.
TEST(WrongPassword, RandomBytesOfAnyLengthAreJudgedWrong)
{
    for (unsigned seed = 0; seed < 200; ++seed) {
        const std::size_t length = 111 + seed * 37 % 4000;
        EXPECT_TRUE(judge(randomBytes(length, 100 + seed), 1)) << "seed " << seed << ", " << length << " bytes";
    }
}

// ---- The encoded file's answer at its check, on files that `openssl enc` wrote ----

struct CheckedFile {
    std::string file;
    std::string password;
    bool likelyWrongPassword;
};

void PrintTo(const CheckedFile& c, std::ostream* out) { *out << c.file << " with " << c.password; }

class NoProgress : public Progress {
public:
    bool advanced(std::uint64_t, std::uint64_t) override { return true; }
};

std::vector<CheckedFile> luckyWrongPasswords()
{
    std::vector<CheckedFile> lucky;
    for (const auto& [file, password] : testsupport::luckyWrongPasswords())
        lucky.push_back({file, password, true});
    return lucky;
}

class CheckedFiles : public testing::TestWithParam<CheckedFile> {};

TEST_P(CheckedFiles, AnswerWhetherThePasswordIsLikelyWrong)
{
    const CheckedFile& c = GetParam();
    EncodedFile input;
    NoProgress progress;
    const Outcome checked = input.open(wxString::FromUTF8(dataPath(c.file)), false, c.password, progress);
    ASSERT_TRUE(checked.succeeded()) << checked.message();
    EXPECT_EQ(input.likelyWrongPassword(), c.likelyWrongPassword);
}

INSTANTIATE_TEST_SUITE_P(
    RightPasswords, CheckedFiles,
    testing::Values(CheckedFile{"good_ascii.xml.enc", kShippedPassword, false},
                    CheckedFile{"good_utf8.xml.enc", "p\xc3\xa4ssw\xc3\xb6rd", false},
                    CheckedFile{"good_zeros.bin.enc", "zero-bytes", false},
                    CheckedFile{"good_empty.txt.enc", kShippedPassword, false},
                    CheckedFile{"good_cp1252.txt.enc", kShippedPassword, false},
                    // Archives with a single padding byte: random-looking, but of a known type.
                    CheckedFile{"sample.tar.gz.enc", kShippedPassword, false},
                    CheckedFile{"sample.zip.enc", kShippedPassword, false},
                    // Random bytes: asked about with a single padding byte (the cost of the
                    // judgement), not with two.
                    CheckedFile{"random_pad1.bin.enc", kShippedPassword, true},
                    CheckedFile{"random_pad2.bin.enc", kShippedPassword, false}));

INSTANTIATE_TEST_SUITE_P(LuckyWrongPasswords, CheckedFiles, testing::ValuesIn(luckyWrongPasswords()));

}  // namespace
