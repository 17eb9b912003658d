// Wrong passwords that pass the padding check: the judgement of a plaintext's start (decoder), and
// the encoded file's answer at its check, on files written by `openssl enc` with the right password
// and with wrong passwords that it accepts too (tests/data/make-lucky-wrong-passwords.sh).
#include "decode/encodedfile.h"
#include "test_support.h"
#include "decoder/wrongpassword.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using testsupport::dataPath;
using testsupport::NoProgress;
using testsupport::kShippedPassword;
using testsupport::readFileBytes;

namespace {

std::string randomBytes(std::size_t size, unsigned seed)
{
    return testsupport::pseudoRandomBytes(size, seed);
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
const char kLatin1[] = "Caf\xe9 cr\xe8"
                       "me, na\xefve fa\xe7"
                       "ade; \xa9 2026 \xc0 bient\xf4t.\r\n";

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
    return digitLines(size, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 76,
                      7);
}

std::string hexLines(std::size_t size) { return digitLines(size, "0123456789abcdef", 64, 8); }

std::string everyByteValue(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i & 0xFF);
    return bytes;
}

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
        Sample{"random", kRandom, 1, true}, Sample{"random_8_KiB", randomBytes(8191, 2), 1, true},
        // Longer padding: no wrong password's (but one in 65536), so never asked.
        Sample{"random_two_padding_bytes", kRandom, 2, false},
        Sample{"random_sixteen_padding_bytes", kRandom, 16, false},
        // Text, of every kind and length, is never taken for random bytes.
        Sample{"english", repeatedUpTo(kEnglish, 4095), 1, false},
        Sample{"xml", readFileBytes(dataPath("good_ascii.xml")), 1, false},
        Sample{"utf8", readFileBytes(dataPath("good_utf8.xml")), 1, false},
        Sample{"latin1", repeatedUpTo(kLatin1, 4095), 1, false},
        Sample{"base64", base64Lines(4095), 1, false}, Sample{"hex", hexLines(4095), 1, false},
        Sample{"zero_bytes", std::string(4095, '\0'), 1, false},
        Sample{"text_with_zero_bytes", readFileBytes(dataPath("good_zeros.bin")), 1, false},
        // Short samples: the byte counts tell little. A short text that repeats nothing still holds
        // no byte that text does not hold; random bytes nearly always do.
        Sample{"short_text_without_repeats", "Kx9#mQ2$vL7@pR4", 1, false},
        Sample{"short_random",
               std::string("\x8e\x03\xd1\x5a\xf7\x2c\x90\x41\xbb\x19\xe6\x74\x0d\xa8\x36", 15), 1,
               true},
        Sample{"short_random_without_control_bytes",
               std::string("\x8e\x23\xd1\x5a\xf7\x2c\x90\x41\xbb\x59\xe6\x74\x2d\xa8\x36", 15), 1,
               true},
        // Short text and records weigh as text, control bytes and all, in any character set.
        Sample{"short_record_with_separators",
               std::string("id\x1f"
                           "42\x1e"
                           "name\x1f"
                           "Bob\n",
                           15),
               1, false},
        Sample{"short_text_with_a_zero_byte", std::string("Quietude pass\0\n", 15), 1, false},
        Sample{"short_utf8_cyrillic",
               "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0", 1, false},
        Sample{"short_utf8_japanese",
               "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xa7\xe3\x81\x99", 1, false},
        Sample{"short_cp1251_without_spaces",
               "\xcf\xf0\xe8\xe2\xe5\xf2\xf1\xf2\xe2\xf3\xfe\xf9\xe8\xe9\xff", 1, false},
        Sample{"short_euc_jp", "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xc7\xa4\xb9\xa1\xa3\xa4\xcf\n", 1,
               false},
        Sample{"short_shift_jis", "\x93\xfa\x96\x7b\x8c\xea\x82\xc5\x82\xb7\x81\x42\x82\xcd\n", 1,
               false},
        Sample{"short_big5", "\xa4\xa4\xa4\xe5\xa6\x72\xa8\xe5\xb4\xfa\xb8\xd5\xa1\x43\n", 1,
               false},
        Sample{"short_utf16", std::string("H\0e\0l\0l\0o\0 \0w\0o", 15), 1, false},
        Sample{"nothing", "", 1, false},
        // Compressed data looks random: its signature tells it apart, and without one it is asked.
        Sample{"gzip", kGzip, 1, false},
        Sample{"gzip_without_its_header", kGzip.substr(10), 1, true},
        Sample{"tar_mark_at_the_start", "ustar" + kRandom.substr(5), 1, true},
        Sample{"tar_mark_cut_short", kRandom.substr(0, 257) + "usta", 1, true},
        // Data that steps evenly, a table of every byte value in turn, is no random bytes either.
        Sample{"every_byte_value_in_turn", everyByteValue(4095), 1, false},
        // Data that starts as text and goes on as random bytes (a font with an encrypted part).
        Sample{"text_then_random_within_the_judged_bytes",
               repeatedUpTo(kEnglish, 1100) + randomBytes(2995, 5), 1, false},
        // Only the first kJudgedLength bytes count.
        Sample{"random_then_text", randomBytes(4096, 3) + repeatedUpTo(kEnglish, 4096), 1, true},
        Sample{"text_then_random", repeatedUpTo(kEnglish, 4096) + randomBytes(4096, 4), 1, false}),
    [](const testing::TestParamInfo<Sample>& test) { return std::string(test.param.name); });

// Random bytes with any known signature in its place are asked about no more; with a bit that the
// signature's last byte fixes changed, a signature is none.
TEST(WrongPassword, EveryKnownSignatureMarksData)
{
    for (const decoding::FileSignature& mark : decoding::kFileSignatures) {
        SCOPED_TRACE(std::string(mark.bytes) + " at " + std::to_string(mark.offset));
        std::string start = kRandom;
        start.replace(mark.offset, mark.bytes.size(), mark.bytes);
        EXPECT_FALSE(judge(start, 1));
        const std::size_t last = mark.bytes.size() - 1;
        const unsigned fixedBits =
            mark.mask.empty() ? 0xFFu
                              : static_cast<unsigned>(static_cast<unsigned char>(mark.mask[last]));
        unsigned highestFixedBit = 0x80;
        while ((highestFixedBit & fixedBits) == 0)
            highestFixedBit >>= 1;
        start[mark.offset + last] = static_cast<char>(
            static_cast<unsigned char>(start[mark.offset + last]) ^ highestFixedBit);
        EXPECT_TRUE(judge(start, 1));
    }
}

// The first bytes of files that random-looking data follows, as their programs write them: each
// marks its file as data, whatever comes after, at every length a single padding byte leaves.
TEST(WrongPassword, FilesOfKnownTypesAreNeverAskedAbout)
{
    const std::pair<const char*, std::string> starts[] = {
        // gpg -c by S2K mode (3, the default; 1; 0), as gpg 2.2 and 2.4 write it, then gpg 2.4's
        // AEAD (--force-ocb) in each mode, and the new header of the same packets, versions 4 to 6.
        {"gpg -c", std::string("\x8c\x0d\x04\x09\x03\x0a\x1b\x29", 8)},
        {"gpg -c --s2k-mode 1", std::string("\x8c\x0c\x04\x09\x01\x0a\x74\x1a", 8)},
        {"gpg -c --s2k-mode 0", std::string("\x8c\x04\x04\x09\x00\x0a\xd2\x39", 8)},
        {"gpg -c --force-ocb", std::string("\x8c\x4d\x05\x09\x02\x03\x0a\x85", 8)},
        {"gpg -c --force-ocb --s2k-mode 1", std::string("\x8c\x4c\x05\x09\x02\x01\x0a\x7f", 8)},
        {"gpg -c --force-ocb --s2k-mode 0", std::string("\x8c\x05\x05\x09\x02\x00\x0a\xd4", 8)},
        {"symmetric-key session key, new header, v4",
         std::string("\xc3\x0d\x04\x09\x03\x0a\x1b\x29", 8)},
        {"symmetric-key session key, new header, v5",
         std::string("\xc3\x4d\x05\x09\x02\x03\x0a\x85", 8)},
        {"symmetric-key session key, new header, v6",
         std::string("\xc3\x3e\x06\x26\x09\x02\x14\x03", 8)},
        {"gpg -e", std::string("\x85\x01\x8c\x03\x94\xb7\xd8\x08", 8)},
        {"gpg -s", std::string("\xa3\x01\x01\xda\x01\x25\xfe\x90", 8)},
        {"OpenPGP secret key", std::string("\x95\x05\x58\x04\x6b\x22\x33\xb6", 8)},
        {"OpenPGP, new format", std::string("\xc6\x33\x04\x65\x0a\x11\x22\x33", 8)},
        {"git pack", std::string("PACK\x00\x00\x00\x02", 8)},
        {"ELF", std::string("\x7f"
                            "ELF\x02\x01\x01\x00",
                            8)},
        {"Java class", std::string("\xca\xfe\xba\xbe\x00\x00\x00\x3d", 8)},
        {"WebAssembly", std::string("\x00"
                                    "asm\x01\x00\x00\x00",
                                    8)},
        {"Mach-O", std::string("\xcf\xfa\xed\xfe\x07\x00\x00\x01", 8)},
        {"PE", std::string("MZ\x90\x00\x03\x00\x00\x00", 8)},
        {"MP4", std::string("\x00\x00\x00\x20"
                            "ftypisom",
                            12)},
        {"Ogg", std::string("OggS\x00\x02", 6)},
        {"FLAC", std::string("fLaC\x00\x00\x00\x22", 8)},
        {"RIFF", std::string("RIFF\x24\x08\x00\x00WAVE", 12)},
        {"Matroska", std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81", 8)},
        {"dex", std::string("dex\n035\x00", 8)},
        {"cpio", std::string("070701", 6)},
        {"SQLite", std::string("SQLite format 3\x00", 16)},
    };
    for (const auto& [type, start] : starts) {
        SCOPED_TRACE(type);
        for (std::size_t length = 15; length < decoding::kJudgedLength; length += 16 * 17)
            EXPECT_FALSE(
                judge(start + kRandom.substr(0, length - std::min(length, start.size())), 1));
    }
    for (const testsupport::TypedFile& file : testsupport::filesOfKnownTypes()) {
        SCOPED_TRACE(file.name);
        for (std::size_t length = 15; length <= file.bytes.size(); length += 16 * 17)
            EXPECT_FALSE(judge(file.bytes.substr(0, length), 1));
    }
}

// Random bytes are judged so at every length from a hundred bytes on, whatever they are.
TEST(WrongPassword, RandomBytesOfAnyLengthAreJudgedWrong)
{
    for (unsigned seed = 0; seed < 200; ++seed) {
        const std::size_t length = 79 + seed * 37 % 4000;
        EXPECT_TRUE(judge(randomBytes(length, 100 + seed), 1))
            << "seed " << seed << ", " << length << " bytes";
    }
}

// ---- The encoded file's answer at its check, on files that `openssl enc` wrote ----

struct CheckedFile {
    std::string file;
    std::string password;
    bool likelyWrongPassword;
};

void PrintTo(const CheckedFile& c, std::ostream* out) { *out << c.file << " with " << c.password; }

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
    const Outcome checked =
        input.open(wxString::FromUTF8(dataPath(c.file)), Streams::refused, c.password, progress);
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
                    CheckedFile{"random_pad2.bin.enc", kShippedPassword, false},
                    CheckedFile{"short_note.txt.enc", kShippedPassword, false}));

INSTANTIATE_TEST_SUITE_P(LuckyWrongPasswords, CheckedFiles,
                         testing::ValuesIn(luckyWrongPasswords()));

// On a text of 15 bytes, the shortest with a single padding byte, at least 95 wrong passwords in 100
// that pass the padding check are caught.
TEST(WrongPassword, NearlyEveryLuckyWrongPasswordOfAShortTextIsCaught)
{
    const std::vector<testsupport::LuckyWrongPassword> lucky =
        testsupport::luckyWrongPasswordsOfAShortText();
    std::size_t caught = 0;
    for (const testsupport::LuckyWrongPassword& wrong : lucky) {
        EncodedFile input;
        NoProgress progress;
        const Outcome checked = input.open(wxString::FromUTF8(dataPath(wrong.file)),
                                           Streams::refused, wrong.password, progress);
        ASSERT_TRUE(checked.succeeded()) << wrong.password << ": " << checked.message();
        caught += input.likelyWrongPassword() ? 1U : 0U;
    }
    EXPECT_GE(caught * 100, lucky.size() * 95) << caught << " of " << lucky.size();
}

}  // namespace
