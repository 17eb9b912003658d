/*
 * Checks that three ways of reading an encoded file agree: decodeContent on the whole buffer,
 * PieceDecryption on consecutive parts of the ciphertext, and checkEnd on just the header and the
 * tail. Expected plaintexts come from committed files or from texts that the openssl command
 * encodes during the run, and refusals are compared by their exact message. The lower-level tests
 * build a Decryptor from the header and password first, then hand it ciphertext that starts right
 * after the header. The last test joins parts of a committed file around a huge gap to pass the
 * range of an int.
 */
#include "decoder/decoder.h"
#include "messages.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <string>
#include <utility>

using testsupport::dataPath;
using testsupport::kShippedPassword;
using testsupport::readFileBytes;

namespace {

ByteBuffer toBuffer(const std::string& bytes) { return ByteBuffer(bytes.begin(), bytes.end()); }

ByteBuffer dataFile(const std::string& name) { return toBuffer(readFileBytes(dataPath(name))); }

// ---- Files written by `openssl enc` with a fixed salt, committed under tests/data ----

struct KnownAnswer {
    const char* encoded;
    // A std::string rather than a char pointer, so that a case can carry a password with zero
    // bytes inside it.
    std::string password;
    const char* plaintext;
};

// googletest finds this by argument-dependent lookup and names the file in its output; without it
// a parameter would be shown as raw bytes.
void PrintTo(const KnownAnswer& c, std::ostream* out) { *out << c.encoded; }

class KnownAnswerFiles : public testing::TestWithParam<KnownAnswer> {};

TEST_P(KnownAnswerFiles, DecodeToTheEncodedPlaintext)
{
    const KnownAnswer& c = GetParam();
    const DecodeResult result = decodeContent(dataFile(c.encoded), c.password);
    ASSERT_TRUE(result.success) << result.text;
    EXPECT_EQ(result.text, readFileBytes(dataPath(c.plaintext)));
}

// The ciphertext decrypted a piece at a time, as a file is read, whatever the pieces' length.
TEST_P(KnownAnswerFiles, DecryptInPiecesToTheEncodedPlaintext)
{
    const KnownAnswer& c = GetParam();
    const std::string expected = readFileBytes(dataPath(c.plaintext));
    for (const std::size_t pieceLength : {16U, 48U, 4096U}) {
        // Loaded again for each piece length, because decryptNext gets a writable pointer into
        // this buffer and every run should start from the file's own bytes.
        ByteBuffer file = dataFile(c.encoded);
        auto* bytes = reinterpret_cast<unsigned char*>(&file[0]);
        const decoding::Decryptor decryptor(bytes, c.password);
        decoding::PieceDecryption pieces(decryptor, file.size() - decoding::kHeaderLength,
                                         pieceLength);
        ASSERT_TRUE(pieces.status().succeeded());
        std::string plaintext;
        unsigned char* ciphertext = bytes + decoding::kHeaderLength;
        for (bool last = false; !last;) {
            // nextIsLast and nextLength describe the piece about to be decrypted, so both are read
            // before decryptNext moves on.
            last = pieces.nextIsLast();
            const std::size_t length = pieces.nextLength();
            // The last piece may hold one block at most, whatever the piece length. A 48-byte
            // ciphertext read in pieces of 48 therefore takes at least two pieces, never one.
            ASSERT_LE(length, last ? decoding::kBlockLength : pieceLength);
            decoding::PlaintextPiece piece;
            ASSERT_TRUE(pieces.decryptNext(ciphertext, &piece).succeeded()) << pieceLength;
            plaintext.append(reinterpret_cast<const char*>(piece.data), piece.size);
            ciphertext += length;
        }
        // The lengths reported must add up to the whole ciphertext, with nothing left over or
        // counted twice.
        EXPECT_EQ(ciphertext, bytes + file.size());
        EXPECT_EQ(plaintext, expected) << "pieces of " << pieceLength;
    }
}

// The passwords with a zero byte give their length explicitly, since a string built from the bare
// literal would end at that byte: 8 characters, the zero and 7 more make 16, and the zero followed
// by 8 characters makes 9. The password that starts with a zero byte must act as the empty one, so
// it opens the same file as "".
INSTANTIATE_TEST_SUITE_P(
    Decoder, KnownAnswerFiles,
    testing::Values(
        KnownAnswer{"good_ascii.xml.enc", kShippedPassword, "good_ascii.xml"},
        KnownAnswer{"good_utf8.xml.enc", "p\xc3\xa4ssw\xc3\xb6rd", "good_utf8.xml"},
        KnownAnswer{"good_zeros.bin.enc", "zero-bytes", "good_zeros.bin"},
        KnownAnswer{"good_empty.txt.enc", kShippedPassword, "good_empty.txt"},
        KnownAnswer{"good_emptypass.xml.enc", "", "good_ascii.xml"},
        // Only the bytes before the first zero byte are the password.
        KnownAnswer{"good_ascii.xml.enc", std::string("Quietude\0ignored", 16), "good_ascii.xml"},
        KnownAnswer{"good_emptypass.xml.enc", std::string("\0Quietude", 9), "good_ascii.xml"}));

// ---- Every refusal, with its exact message ----

struct Refusal {
    // Also becomes the last part of the test's name, so it must be unique in the list and hold
    // only letters, digits and underscores.
    const char* name;
    ByteBuffer content;
    const char* password;
    const char* message;
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, FailWithTheirMessage)
{
    const Refusal& c = GetParam();
    const DecodeResult result = decodeContent(c.content, c.password);
    EXPECT_FALSE(result.success);
    // The text field carries the message on failure and the plaintext on success, so this
    // comparison means something only together with the check of the flag above.
    EXPECT_EQ(result.text, c.message);
}

ByteBuffer withLowerCaseMagic()
{
    // Starts from a file that decodes and changes one byte, so the refusal can only be due to the
    // magic.
    ByteBuffer content = dataFile("good_ascii.xml.enc");
    content[0] = 's';
    return content;
}

using messages::kNotEncoded;
using messages::kWrongPassword;

// The cases mark the border between the two messages. Input without the magic and a full 8-byte
// salt is not encoded at all; once the 16 header bytes are complete, a missing or ill-sized
// ciphertext is reported like a wrong password. The 17 bytes after "Salted__12345678" are one more
// than a block, so they cannot be whole blocks.
INSTANTIATE_TEST_SUITE_P(
    Decoder, Refusals,
    testing::Values(
        Refusal{"empty", {}, kShippedPassword, kNotEncoded},
        Refusal{"seven_magic_bytes", toBuffer("Salted_"), kShippedPassword, kNotEncoded},
        Refusal{"lower_case_magic", withLowerCaseMagic(), kShippedPassword, kNotEncoded},
        Refusal{"plain_text", dataFile("fail_plain.txt"), kShippedPassword, kNotEncoded},
        Refusal{"magic_only", toBuffer("Salted__"), kShippedPassword, kNotEncoded},
        Refusal{"incomplete_salt", dataFile("fail_shortsalt.enc"), kShippedPassword, kNotEncoded},
        Refusal{"header_without_ciphertext", dataFile("fail_headeronly.enc"), kShippedPassword,
                kWrongPassword},
        Refusal{"cut_off", dataFile("fail_truncated.xml.enc"), kShippedPassword, kWrongPassword},
        Refusal{"one_byte_too_many", dataFile("fail_extrabyte.xml.enc"), kShippedPassword,
                kWrongPassword},
        Refusal{"seventeen_byte_ciphertext",
                toBuffer(std::string("Salted__12345678") + std::string(17, 'c')), kShippedPassword,
                kWrongPassword},
        Refusal{"wrong_password", dataFile("wrongpass_ascii.xml.enc"), kShippedPassword,
                kWrongPassword},
        Refusal{"empty_instead_of_password", dataFile("good_ascii.xml.enc"), "", kWrongPassword}),
    [](const testing::TestParamInfo<Refusal>& test) { return std::string(test.param.name); });

// ---- Files made at test time by `openssl enc` (random salt) ----

class FreshOpensslFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so m_dir stays empty and the test body does not
        // run.
        if (!testsupport::haveOpensslCommand())
            GTEST_SKIP() << "no openssl command; the committed files made by openssl enc still run";
        m_dir = testsupport::makeTempDir("nfd-decoder-");
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too, and then there is no directory to remove.
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    ByteBuffer encodeWithOpenssl(const std::string& plaintext, const std::string& password)
    {
        return toBuffer(testsupport::encodeWithOpenssl(plaintext, password, m_dir.string()));
    }

    std::filesystem::path m_dir;
};

// Gives the same bytes for the same size, so failures can be repeated. The values start 0, 131, 6
// (262 modulo 256). The i / 251 term keeps the pattern from repeating every 256 bytes: byte 256 is
// 1 where byte 0 is 0. Any non-empty result starts with a zero byte, which would expose code that
// treats plaintext as a C string.
std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

TEST_F(FreshOpensslFiles, DecodeEveryPlaintextWithEveryPassword)
{
    // The sizes lie on both sides of block borders, where padding changes the ciphertext's length:
    // 15 bytes encrypt to 16, while 16 bytes get a whole block of padding and encrypt to 32, as 17
    // do. The UTF-8 literal is split before the "e" because a hex escape takes in every hex digit
    // that follows it.
    const std::vector<std::pair<std::string, std::string>> plaintexts = {
        {"ascii", "<doc>plain ASCII text</doc>\n"},
        {"utf8", "Gr\xc3\xbc\xc3\x9f"
                 "e \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n"},
        {"zero_bytes", std::string("a\0b\0\0c", 6)},
        {"empty", ""},
        {"15_bytes", patterned(15)},
        {"16_bytes", patterned(16)},
        {"17_bytes", patterned(17)},
        {"31_bytes", patterned(31)},
        {"32_bytes", patterned(32)},
        {"33_bytes", patterned(33)},
        {"1_MiB", patterned(1 << 20)},
    };
    const std::vector<std::string> passwords = {"correct horse battery staple", "",
                                                kShippedPassword, "p\xc3\xa4ssw\xc3\xb6rd"};
    for (const auto& [name, plaintext] : plaintexts) {
        for (const std::string& password : passwords) {
            SCOPED_TRACE("plaintext " + name + ", password '" + password + "'");
            const ByteBuffer encoded = encodeWithOpenssl(plaintext, password);
            const DecodeResult result = decodeContent(encoded, password);
            ASSERT_TRUE(result.success) << result.text;
            EXPECT_EQ(result.text, plaintext);
        }
    }
}

TEST_F(FreshOpensslFiles, PasswordEndsAtTheFirstZeroByte)
{
    const ByteBuffer encoded = encodeWithOpenssl("secret", "abc");
    // The first password has text after the zero byte and the second has nothing after it; both
    // must act as plain "abc".
    EXPECT_EQ(decodeContent(encoded, std::string("abc\0xyz", 7)).text, "secret");
    EXPECT_EQ(decodeContent(encoded, std::string("abc\0", 4)).text, "secret");
    // A wrong password: refused, or (one time in 256, with the random salt) meaningless text.
    const DecodeResult wrong = decodeContent(encoded, "abcxyz");
    EXPECT_TRUE(!wrong.success || wrong.text != "secret");
}

// ---- Behaviour of the call itself ----

TEST(Decoder, SameInputGivesSameResultAndLeavesCallerDataAlone)
{
    const ByteBuffer content = dataFile("good_utf8.xml.enc");
    const std::string password = "p\xc3\xa4ssw\xc3\xb6rd";
    const DecodeResult first = decodeContent(content, password);
    const DecodeResult second = decodeContent(content, password);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.success, second.success);
    EXPECT_EQ(first.text, second.text);
    // Compared with a fresh read of the file, so a change made to the caller's buffer by either
    // decode would show.
    EXPECT_EQ(content, dataFile("good_utf8.xml.enc"));
    EXPECT_EQ(password, "p\xc3\xa4ssw\xc3\xb6rd");
}

// ---- The early answer from the header and the last two blocks ----

// Encrypts one block (no padding) with the key and IV that `password` derives for `header`.
std::string encryptBlock(const std::string& header, const std::string& password,
                         const unsigned char* iv, const unsigned char* block)
{
    // Used only for the key and IV it derives; nothing is decrypted with it.
    const decoding::Decryptor keys(reinterpret_cast<const unsigned char*>(header.data()), password);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // An update may write up to a block less one byte beyond its input length, so the buffer has
    // room for two blocks.
    unsigned char out[2 * decoding::kBlockLength];
    int written = 0;
    // In CBC the block before acts as the IV. Callers pass that ciphertext block, or null when the
    // block is the first one and the derived IV applies.
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keys.key(),
                       iv == nullptr ? keys.iv() : iv);
    EVP_CIPHER_CTX_set_padding(context, 0);
    // A full block is written out by the update itself, and with padding off there is nothing for
    // a final call to add.
    EVP_EncryptUpdate(context, out, &written, block, static_cast<int>(decoding::kBlockLength));
    EVP_CIPHER_CTX_free(context);
    return std::string(reinterpret_cast<char*>(out), decoding::kBlockLength);
}

// The answer that the header and the file's last 32 bytes give, as a reader of a file would ask it:
// empty for success, else the failure's message.
std::string earlyAnswer(const ByteBuffer& file, const std::string& password)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    // Has to come before the rest: the Decryptor reads the salt from the header, and the
    // subtraction below would wrap around for a file shorter than the header.
    const Outcome header = decoding::checkHeader(bytes, file.size());
    if (!header.succeeded())
        return header.message();
    const decoding::Decryptor decryptor(bytes, password);
    const std::size_t ciphertext = file.size() - decoding::kHeaderLength;
    // The tail is shorter than 32 bytes when the ciphertext is. A 64-byte file has 48 bytes of
    // ciphertext and its tail starts at offset 32; a 32-byte file has 16, and its tail starts at
    // 16, so header bytes are not passed as ciphertext.
    return decryptor
        .checkEnd(ciphertext, bytes + file.size() - std::min(ciphertext, decoding::kTailLength))
        .message();
}

TEST(EarlyAnswer, DecidesExactlyAsTheFullDecode)
{
    // The fixed seed gives the same 300 cases in each run, so the case number in the trace is
    // enough to find a failing one again.
    std::mt19937 random(20261215);
    auto randomBytes = [&random](std::size_t n) {
        std::string bytes(n, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        return bytes;
    };
    const std::string header = "Salted__" + randomBytes(8);
    const std::string right = "right password";
    int validPaddingForWrongPassword = 0;
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 100, and only 7 of these 101 are multiples of 16, so most
        // unaltered cases test the refusal of an ill-sized ciphertext.
        const std::size_t length = random() % 101;
        std::string ciphertext = randomBytes(length);
        std::string password = (i % 3 == 0) ? right : randomBytes(random() % 12);
        if (i % 5 == 0 && length >= decoding::kBlockLength) {
            // Make the last block decrypt to valid padding under this password, wrong as it is.
            std::string last = randomBytes(decoding::kBlockLength);
            // Picks a padding length n from 1 to 4, and the fill then writes n into the last n
            // bytes. With n = 3 the block ends in 03 03 03.
            last.back() = static_cast<char>(1 + random() % 4);
            std::fill(last.end() - last.back(), last.end(), last.back());
            // Drops the incomplete block at the end. A length of 50 gives a cut of 48: bytes 32 to
            // 47 are replaced, and the block at 16 to 31 is the one chained from. A length of 20
            // gives a cut of 16, where no block comes before and previous is null.
            const std::size_t cut = length - length % decoding::kBlockLength;
            ciphertext.resize(cut);
            const auto* previous = cut >= 2 * decoding::kBlockLength
                                       ? reinterpret_cast<const unsigned char*>(ciphertext.data()) +
                                             cut - 2 * decoding::kBlockLength
                                       : nullptr;
            ciphertext.replace(cut - decoding::kBlockLength, decoding::kBlockLength,
                               encryptBlock(header, password, previous,
                                            reinterpret_cast<const unsigned char*>(last.data())));
            ++validPaddingForWrongPassword;
        }
        const ByteBuffer file = header + ciphertext;
        SCOPED_TRACE("case " + std::to_string(i) + ", ciphertext of " +
                     std::to_string(ciphertext.size()));
        const DecodeResult full = decodeContent(file, password);
        const std::string early = earlyAnswer(file, password);
        EXPECT_EQ(early.empty(), full.success);
        // On success the full decode's text is plaintext, so messages can be compared only on
        // failure.
        if (!full.success) {
            EXPECT_EQ(early, full.text);
        }
    }
    // Guards the test itself. Random ciphertext seldom ends in valid padding, so without enough
    // forged endings, out of 60 candidates, nearly all cases would compare one refusal with
    // another.
    EXPECT_GT(validPaddingForWrongPassword, 40);
}

TEST_F(FreshOpensslFiles, EarlyAnswerAcceptsRealFilesAndRefusesWrongPasswords)
{
    // Covers each shape of tail: 0, 1 and 15 bytes encrypt to a single block, 16 and 17 to exactly
    // two, and 100 to seven (112 bytes).
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 100u}) {
        const ByteBuffer encoded = encodeWithOpenssl(patterned(size), kShippedPassword);
        EXPECT_EQ(earlyAnswer(encoded, kShippedPassword), "") << size;
    }
    // Uses a committed file because its salt is fixed. With a fresh random salt, a wrong password
    // would now and then produce valid padding and be accepted.
    EXPECT_EQ(earlyAnswer(dataFile("wrongpass_ascii.xml.enc"), kShippedPassword), kWrongPassword);
    EXPECT_EQ(earlyAnswer(dataFile("fail_plain.txt"), kShippedPassword), kNotEncoded);
}

// A ciphertext longer than one libcrypto call may take (its counts are ints): the header and the
// last two blocks of a real file with 2 GiB of zeros between them decode like `openssl enc -d`
// would (CBC's last block depends on the block before it only).
TEST(LargeCiphertext, LongerThanAnIntDecodes)
{
    const ByteBuffer real = dataFile("good_ascii.xml.enc");
    const std::string plaintext = readFileBytes(dataPath("good_ascii.xml"));
    // Both tail blocks must be real ciphertext, otherwise the copy below would take in header
    // bytes.
    ASSERT_GE(real.size(), decoding::kHeaderLength + decoding::kTailLength);
    // 2147483728 bytes, 81 more than the largest 32-bit int and still a whole number of blocks.
    // The shift is done in std::size_t because it would not fit an int.
    const std::size_t zeros = (std::size_t{1} << 31) + 5 * decoding::kBlockLength;
    ByteBuffer content;
    // Reserves the full size at once, so that appending does not reallocate and copy gigabytes.
    content.reserve(decoding::kHeaderLength + zeros + decoding::kTailLength);
    content.append(real, 0, decoding::kHeaderLength);
    content.append(zeros, '\0');
    content.append(real, real.size() - decoding::kTailLength, decoding::kTailLength);

    // content is given up here and must not be read afterwards; the size expected below is worked
    // out from its parts.
    const DecodeResult result = decodeContent(std::move(content), kShippedPassword);
    ASSERT_TRUE(result.success) << result.text;
    // The last block's plaintext is the real file's last bytes (its padding removed).
    const std::size_t lastLength =
        decoding::kBlockLength - (real.size() - decoding::kHeaderLength - plaintext.size());
    // Ciphertext length less plaintext length is the padding, and a block less the padding is
    // lastLength. For a 100-byte plaintext, 112 - 100 = 12 and 16 - 12 = 4. The extra block
    // counted is the first of the two tail blocks: its text is meaningless, as it now follows
    // zeros, but its length still counts.
    EXPECT_EQ(result.text.size(), zeros + decoding::kBlockLength + lastLength);
    EXPECT_EQ(result.text.substr(result.text.size() - lastLength),
              plaintext.substr(plaintext.size() - lastLength));
}

}  // namespace
