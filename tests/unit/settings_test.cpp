// Files that openssl enc made in other settings than the program's own: the key derived in each of
// them, the settings that a refused password fits found and named, and the file decoded with them
// once they are accepted; and the judgement of a candidate's plaintext, on blocks made for it.
#include "decode/encodedfile.h"
#include "decode/passwordbytes.h"
#include "decode/pipeline.h"
#include "decoder/candidate.h"
#include "decoder/decoder.h"
#include "test_support.h"
#include "toolkit_main.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <wx/log.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using testsupport::dataPath;
using testsupport::kShippedPassword;
using testsupport::readFileBytes;
using testsupport::TempDir;

namespace {

const char kGoodAscii[] = "good_ascii.xml";

// The settings a fixture's name gives: [empty-]DERIVATION-DIGEST[-iterN]-CIPHER.KIND.enc.
FileSettings settingsNamed(const std::string& name)
{
    std::vector<std::string> parts;
    std::string rest = name.substr(0, name.find('.'));
    if (rest.rfind("empty-", 0) == 0)
        rest.erase(0, 6);
    for (std::size_t dash; (dash = rest.find('-')) != std::string::npos; rest.erase(0, dash + 1))
        parts.push_back(rest.substr(0, dash));
    parts.push_back(rest);
    FileSettings settings;
    settings.derivation = parts.at(0) == "legacy" ? KeyDerivation::legacy : KeyDerivation::pbkdf2;
    settings.digest = digestNamed(parts.at(1)).value();
    std::size_t cipherAt = 2;
    if (parts.at(2).rfind("iter", 0) == 0) {
        settings.iterations = static_cast<unsigned>(std::stoul(parts.at(2).substr(4)));
        cipherAt = 3;
    }
    if (settings.derivation == KeyDerivation::legacy)
        settings.iterations = 1;
    const std::string cipher =
        parts.at(cipherAt) + "-" + parts.at(cipherAt + 1) + "-" + parts.at(cipherAt + 2);
    settings.cipher = cipherNamed(cipher).value();
    return settings;
}

struct SettingsFile {
    std::string name;
    std::string plaintext;  // in tests/data
};

// Every fixture in other settings that the search finds: at 10000 iterations or by the legacy
// derivation, with an XML text, an empty plaintext and a gzip archive.
const SettingsFile kFoundFiles[] = {
    {"pbkdf2-sha1-aes-192-cbc.xml.enc", kGoodAscii},
    {"pbkdf2-sha1-aes-128-cbc.xml.enc", kGoodAscii},
    {"pbkdf2-sha256-aes-256-cbc.xml.enc", kGoodAscii},
    {"pbkdf2-sha256-aes-192-cbc.xml.enc", kGoodAscii},
    {"pbkdf2-sha256-aes-128-cbc.xml.enc", kGoodAscii},
    {"pbkdf2-sha512-aes-256-cbc.xml.enc", kGoodAscii},
    {"pbkdf2-sha512-aes-192-cbc.xml.enc", kGoodAscii},
    {"pbkdf2-sha512-aes-128-cbc.xml.enc", kGoodAscii},
    {"legacy-sha256-aes-256-cbc.xml.enc", kGoodAscii},
    {"legacy-sha256-aes-192-cbc.xml.enc", kGoodAscii},
    {"legacy-sha256-aes-128-cbc.xml.enc", kGoodAscii},
    {"legacy-md5-aes-256-cbc.xml.enc", kGoodAscii},
    {"legacy-md5-aes-192-cbc.xml.enc", kGoodAscii},
    {"legacy-md5-aes-128-cbc.xml.enc", kGoodAscii},
    {"legacy-sha1-aes-256-cbc.xml.enc", kGoodAscii},
    {"legacy-sha1-aes-192-cbc.xml.enc", kGoodAscii},
    {"legacy-sha1-aes-128-cbc.xml.enc", kGoodAscii},
    {"empty-pbkdf2-sha256-aes-256-cbc.txt.enc", "good_empty.txt"},
    {"empty-legacy-md5-aes-128-cbc.txt.enc", "good_empty.txt"},
    {"pbkdf2-sha256-aes-256-cbc.tar.gz.enc", "sample.tar.gz"},
};

// Other iteration counts are never found: only given.
const SettingsFile kGivenOnlyFiles[] = {
    {"pbkdf2-sha1-iter100000-aes-256-cbc.xml.enc", kGoodAscii},
    {"pbkdf2-sha256-iter100000-aes-256-cbc.xml.enc", kGoodAscii},
};

std::string settingsPath(const std::string& name) { return dataPath("settings/" + name); }

class SettingsWork : public testing::Test {
protected:
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C.UTF-8");
        wxLog::EnableLogging(false);
    }
    void TearDown() override { wxLog::EnableLogging(true); }

    Outcome open(EncodedFile& file, const std::string& path,
                 const std::string& password = kShippedPassword)
    {
        testsupport::NoProgress progress;
        return file.open(wxString::FromUTF8(path), Streams::refused, password, progress);
    }

    // The decoded text as the save writes it.
    std::string saved(EncodedFile& file)
    {
        testsupport::NoProgress progress;
        const std::string target = m_dir / "saved";
        const Outcome save = saveDecodedText(file, wxString::FromUTF8(target), progress);
        EXPECT_TRUE(save.succeeded()) << save.message();
        return readFileBytes(target);
    }

    TempDir m_dir;
};

std::string describe(const FileSettings& settings) { return opensslCommand(settings); }

TEST_F(SettingsWork, ARefusedPasswordFindsTheOneSettingsItFitsAndDecodesWithThem)
{
    for (const SettingsFile& fixture : kFoundFiles) {
        SCOPED_TRACE(fixture.name);
        const FileSettings expected = settingsNamed(fixture.name);
        EncodedFile file;
        const Outcome opened = open(file, settingsPath(fixture.name));
        ASSERT_TRUE(opened.failedWith(Failure::wrongPassword));
        ASSERT_TRUE(file.fittingSettings().has_value());
        EXPECT_EQ(describe(*file.fittingSettings()), describe(expected));
        EXPECT_EQ(file.settings(), kOwnSettings);
        file.acceptFittingSettings();
        EXPECT_EQ(describe(file.settings()), describe(expected));
        EXPECT_FALSE(file.likelyWrongPassword());
        EXPECT_EQ(saved(file), readFileBytes(dataPath(fixture.plaintext)));
    }
}

TEST_F(SettingsWork, GivenSettingsOpenTheFileAtOnce)
{
    std::vector<SettingsFile> all(std::begin(kFoundFiles), std::end(kFoundFiles));
    all.insert(all.end(), std::begin(kGivenOnlyFiles), std::end(kGivenOnlyFiles));
    for (const SettingsFile& fixture : all) {
        SCOPED_TRACE(fixture.name);
        EncodedFile file;
        file.useSettings(settingsNamed(fixture.name));
        const Outcome opened = open(file, settingsPath(fixture.name));
        ASSERT_TRUE(opened.succeeded()) << opened.message();
        EXPECT_FALSE(file.fittingSettings().has_value());
        EXPECT_EQ(file.settings(), settingsNamed(fixture.name));
        EXPECT_EQ(saved(file), readFileBytes(dataPath(fixture.plaintext)));
    }
}

TEST_F(SettingsWork, NothingFitsWhereOnlyTheIterationCountDiffersOrThePasswordIsWrong)
{
    std::vector<std::pair<SettingsFile, std::string>> cases;
    for (const SettingsFile& fixture : kGivenOnlyFiles)
        cases.emplace_back(fixture, kShippedPassword);
    for (const SettingsFile& fixture : kFoundFiles)
        cases.emplace_back(fixture, "Quietude!");
    for (const auto& [fixture, password] : cases) {
        SCOPED_TRACE(fixture.name + " with " + password);
        EncodedFile file;
        const Outcome opened = open(file, settingsPath(fixture.name), password);
        // A wrong key's lucky padding may still let the own settings open it, as a likely wrong one.
        EXPECT_TRUE(opened.failedWith(Failure::wrongPassword) || file.likelyWrongPassword());
        EXPECT_FALSE(file.fittingSettings().has_value());
    }
}

TEST_F(SettingsWork, FilesInTheOwnSettingsOpenAsBefore)
{
    for (const char* name : {"good_ascii.xml.enc", "good_empty.txt.enc", "sample.tar.gz.enc"}) {
        SCOPED_TRACE(name);
        EncodedFile file;
        ASSERT_TRUE(open(file, dataPath(name)).succeeded());
        EXPECT_FALSE(file.fittingSettings().has_value());
        EXPECT_EQ(file.settings(), kOwnSettings);
        const std::string plaintext = std::string(name).substr(0, std::strlen(name) - 4);
        EXPECT_EQ(saved(file), readFileBytes(dataPath(plaintext)));
    }
}

TEST_F(SettingsWork, DamagedFilesSearchNothing)
{
    for (const char* name : {"fail_empty.xml.enc", "fail_extrabyte.xml.enc",
                             "fail_truncated.xml.enc", "fail_headeronly.enc"}) {
        SCOPED_TRACE(name);
        EncodedFile file;
        const Outcome opened = open(file, dataPath(name));
        EXPECT_FALSE(opened.succeeded());
        EXPECT_FALSE(file.fittingSettings().has_value());
    }
}

// A file made on another system, where the password's "é" has other bytes (on Linux UTF-8's, on
// western Windows one byte), in openssl enc's default digest and its example's cipher: found with
// the password typed here.
TEST_F(SettingsWork, ThePasswordTypedOnAnotherSystemIsSearchedToo)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    const std::string typed = passwordBytes(wxString::FromUTF8("Qui\xc3\xa9tude"));
    const std::optional<Secret> elsewhere = passwordBytesElsewhere(typed);
    ASSERT_TRUE(elsewhere.has_value());
    const std::string passwordFile = m_dir / "password";
    testsupport::writeFileBytes(passwordFile, elsewhere->bytes() + "\n");
    const std::string encoded = m_dir / "elsewhere.xml.enc";
    const std::string command = "openssl enc -aes-128-cbc -pbkdf2 -md sha256 -pass file:" +
                                testsupport::shellQuote(passwordFile) + " -in " +
                                testsupport::shellQuote(dataPath(kGoodAscii)) + " -out " +
                                testsupport::shellQuote(encoded);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EncodedFile file;
    ASSERT_TRUE(open(file, encoded, typed).failedWith(Failure::wrongPassword));
    ASSERT_TRUE(file.fittingSettings().has_value());
    EXPECT_EQ(describe(*file.fittingSettings()), "openssl enc -aes-128-cbc -pbkdf2 -md sha256");
    file.acceptFittingSettings();
    EXPECT_EQ(saved(file), readFileBytes(dataPath(kGoodAscii)));
}

TEST_F(SettingsWork, DecodeContentKeepsToTheOwnSettings)
{
    const std::string plaintext = readFileBytes(dataPath(kGoodAscii));
    for (const SettingsFile& fixture : kFoundFiles) {
        SCOPED_TRACE(fixture.name);
        // Refused, or by a wrong key's lucky padding, anything but the plaintext.
        const DecodeResult other =
            decodeContent(readFileBytes(settingsPath(fixture.name)), kShippedPassword);
        EXPECT_NE(other.text, readFileBytes(dataPath(fixture.plaintext)));
    }
    const DecodeResult own =
        decodeContent(readFileBytes(dataPath("good_ascii.xml.enc")), kShippedPassword);
    ASSERT_TRUE(own.success);
    EXPECT_EQ(own.text, plaintext);
}

// A file in other settings whose last block the own settings' key happens to decrypt to padding
// of two bytes or more: the plaintext ends with a counter, counted up until that happens (about
// one time in 65,536), and the ciphertext is made with the file's own key.
std::string encodedSoThatTheOwnKeyFindsLongPadding(const FileSettings& settings,
                                                   const std::string& text)
{
    std::string file = "Salted__12345678";
    const auto* header = reinterpret_cast<const unsigned char*>(file.data());
    const decoding::Decryptor own(header, kShippedPassword);
    const decoding::Decryptor other(header, kShippedPassword, settings);
    for (unsigned counter = 0;; ++counter) {
        const std::string plaintext = text + std::to_string(counter) + "\n";
        std::string ciphertext(plaintext.size() + decoding::kBlockLength, '\0');
        auto* out = reinterpret_cast<unsigned char*>(&ciphertext[0]);
        int updated = 0;
        int finished = 0;
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, other.cipher(), nullptr, other.key(), other.iv());
        EVP_EncryptUpdate(context, out, &updated,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size()));
        EVP_EncryptFinal_ex(context, out + updated, &finished);
        EVP_CIPHER_CTX_free(context);
        ciphertext.resize(static_cast<std::size_t>(updated + finished));
        std::size_t lastLength = decoding::kBlockLength;
        const auto* tail = reinterpret_cast<const unsigned char*>(
            ciphertext.data() + ciphertext.size() - decoding::kTailLength);
        if (own.checkEnd(ciphertext.size(), tail, &lastLength).succeeded() &&
            lastLength < decoding::kBlockLength - 1)
            return file + ciphertext;
    }
}

TEST_F(SettingsWork, TheOwnKeysLuckyLongPaddingDoesNotHideTheSettingsThatFit)
{
    const std::string text = "<?xml version=\"1.0\"?>\n<note>Call me at ten.</note>\n<!-- ";
    FileSettings sha256;
    sha256.digest = Digest::sha256;
    FileSettings legacyMd5128;
    legacyMd5128.derivation = KeyDerivation::legacy;
    legacyMd5128.digest = Digest::md5;
    legacyMd5128.iterations = 1;
    legacyMd5128.cipher = Cipher::aes128cbc;
    for (const FileSettings& settings : {sha256, legacyMd5128}) {
        SCOPED_TRACE(describe(settings));
        const std::string path = m_dir / "lucky.xml.enc";
        testsupport::writeFileBytes(path, encodedSoThatTheOwnKeyFindsLongPadding(settings, text));
        EncodedFile file;
        EXPECT_TRUE(open(file, path).failedWith(Failure::wrongPassword));
        ASSERT_TRUE(file.fittingSettings().has_value());
        EXPECT_EQ(describe(*file.fittingSettings()), describe(settings));
        file.acceptFittingSettings();
        EXPECT_EQ(saved(file).rfind(text, 0), 0u);
    }
}

// The judgement of a candidate's ends, on blocks made for it.
struct EndsCase {
    const char* what;
    std::string first;
    std::string last;
    std::size_t padding;
    bool fits;
};

std::string bytes(const char* text, std::size_t length) { return std::string(text, length); }

TEST_F(SettingsWork, ACandidateNeedsTextASignatureOrLongPadding)
{
    const std::string random16 = testsupport::pseudoRandomBytes(16, 3);
    const std::string random15 = testsupport::pseudoRandomBytes(15, 4);
    const EndsCase cases[] = {
        {"a short note, alone", "Call me at ten.", "", 1, true},
        {"an XML start and end", "<?xml version=\"1", "</catalog>\n", 5, true},
        {"UTF-8 text, its end cut inside a character",
         "Gr\xc3\xbc\xc3\x9f"
         "e aus K\xc3\xb6ln",
         "\xa4\xe3\x81\xa8\xe3\x81\x86\xe3\x80\x82", 6, true},
        {"the empty plaintext", "", "", 16, true},
        {"gzip's three bytes", "\x1f\x8b\x08" + random16.substr(3), random15, 1, true},
        {"random bytes", random16, random15, 1, false},
        {"random bytes with two bytes of padding", random16, random15.substr(0, 14), 2, false},
        {"a two-byte signature alone", "MZ" + random16.substr(2), random15, 1, false},
        {"bytes that repeat but are no text", bytes("\0\0\0\0\1\0\0\0\0\0\0\0\2\0\0\0", 16),
         bytes("\0\0\0\3\0\0\0\0\0\0\0\0", 12), 4, false},
    };
    for (const EndsCase& c : cases) {
        SCOPED_TRACE(c.what);
        decoding::PlaintextEnds ends;
        ends.first = reinterpret_cast<const unsigned char*>(c.first.data());
        ends.firstLength = c.first.size();
        ends.last = reinterpret_cast<const unsigned char*>(c.last.data());
        ends.lastLength = c.last.size();
        ends.paddingLength = c.padding;
        EXPECT_EQ(decoding::showsRightPassword(ends), c.fits)
            << decoding::evidenceOfRightPassword(ends);
    }
}

}  // namespace
