// What the window proposes of files and what both programs read of their settings file, without
// the window: the proposed save location and the settings file.
#include "decode/settingsfile.h"
#include "messages.h"
#include "window/savename.h"
#include "test_support.h"
#include "toolkit_main.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

// Each test runs on a fresh fixture object, so it has its own m_dir, and a settings.conf written
// by one test is not there for the next. Within a test the cases share that one file name, and
// each case writes its content before it reads.
class WindowFiles : public testing::Test {
protected:
    // Narrow strings become wxString by the current C locale, so UTF-8 is set before each test
    // body builds paths or messages from them.
    void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }

    TempDir m_dir;
};

// ---- Proposed save location ----

TEST(ProposedSaveLocation, FolderBeforeTheLastSlashNameWithoutEnc)
{
    struct Case {
        const char* path;
        // What stands before the last "/", without that slash: empty when the path has no slash,
        // and also when its only slash comes first.
        const char* directory;
        const char* name;
    };
    // Only "/" parts folder from name, so a path with backslashes stays whole in the name. Every
    // lower-case ".enc" is cut out, not just the one at the end: "my.encrypted" becomes
    // "myrypted". The cut is made in one pass and its result is not searched again: "x.e.encnc"
    // loses the middle ".enc", and the "x.enc" that closes up around it stays. ".ENC" is kept, as
    // case counts.
    const Case cases[] = {
        {"C:/data/report.xml.enc", "C:/data", "report.xml"},
        {"C:\\data\\report.xml.enc", "", "C:\\data\\report.xml"},
        {"C:\\my.encrypted\\file.xml.enc", "", "C:\\myrypted\\file.xml"},
        {"a.enc.xml.enc", "", "a.xml"},
        {"C:/data/FILE.XML.ENC", "C:/data", "FILE.XML.ENC"},
        {"x.e.encnc", "", "x.enc"},
        {"/file.xml.enc", "", "file.xml"},
        {"/home/ada/notes.xml.enc", "/home/ada", "notes.xml"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SaveLocation location = proposeSaveLocation(c.path);
        EXPECT_EQ(location.directory, c.directory);
        EXPECT_EQ(location.name, c.name);
    }
}

// ---- The settings file ----

TEST_F(WindowFiles, InitialPasswordComesBackExactlyAsWritten)
{
    // The value is everything after the first "=" to the end of the line: nothing is escaped,
    // unquoted or trimmed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"InitialPassword=Quietude\n", "Quietude"},
        {"InitialPassword=Pa\\ssw0rd\n", "Pa\\ssw0rd"},
        {"InitialPassword=C:\\temp\\new\\\n", "C:\\temp\\new\\"},
        {"InitialPassword=\"quoted\"\n", "\"quoted\""},
        {"InitialPassword='single'\n", "'single'"},
        {"InitialPassword=\"leading\n", "\"leading"},
        {"InitialPassword=trailing\"\n", "trailing\""},
        {"InitialPassword=in\"ne'r\n", "in\"ne'r"},
        {"InitialPassword=#not a comment\n", "#not a comment"},
        {"InitialPassword=pass # word ; too\n", "pass # word ; too"},
        {"InitialPassword=;semicolon\n", ";semicolon"},
        {"InitialPassword=  spaced out  \n", "  spaced out  "},
        {"InitialPassword=a=b==c\n", "a=b==c"},
        {"InitialPassword=with $HOME and %PATH%\n", "with $HOME and %PATH%"},
        {"# Settings\r\n\r\nInitialPassword=crlf line \r\nOther=1\r\n", "crlf line "},
        {"InitialPassword=Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\n", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
        {"InitialPassword=no line end", "no line end"},
        {"# InitialPassword=commented\n\n; InitialPassword=also\n  # indented\n[section]\n"
         "InitialPassword=real\n",
         "real"},
        {"Other=1\nInitialPasswords=near miss\n", ""},
        {"InitialPassword=\n", ""},
        {"", ""},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        writeFileBytes(m_dir / "settings.conf", content);
        // Compared as UTF-8 bytes, so a changed space, quote or backslash shows up as well as a
        // badly converted umlaut or euro sign. Of a CRLF line end the "\r" goes too, but the space
        // before it stays.
        EXPECT_EQ(initialPassword(m_dir / "settings.conf").utf8_string(), expected);
    }
    // A file that is not there and an empty path both mean no password, the same answer as for a
    // file without the setting.
    EXPECT_EQ(initialPassword(m_dir / "missing.conf"), "");
    EXPECT_EQ(initialPassword(wxEmptyString), "");
}

TEST_F(WindowFiles, TheShippedSettingsFileIsFoundBesideTheProgram)
{
    // The build places the shipped file beside every program, as the installation does.
    const wxString found = settingsFilePath();
    // Only the file name is compared, since the folder depends on where the test program was
    // built.
    EXPECT_EQ(wxFileName(found).GetFullName(), "norvalent-file-decoder.conf");
    EXPECT_EQ(initialPassword(found), testsupport::kShippedPassword);
    // Its settings of the encoded files are there to be read, and commented out.
    const SettingsFileSettings read = fileSettingsIn(found);
    // An empty error together with the built-in settings shows that the file was accepted and
    // changes nothing.
    EXPECT_EQ(read.error, "");
    EXPECT_TRUE(read.settings == kOwnSettings);
}

TEST_F(WindowFiles, TheEncodedFilesSettingsAreReadInOpensslsTerms)
{
    const FileSettings own = kOwnSettings;
    // The iteration count defaults to kOwnIterations because a file that names only a digest or a
    // cipher keeps the built-in count.
    const auto pbkdf2 = [](Digest digest, Cipher cipher, unsigned iterations = kOwnIterations) {
        return FileSettings{KeyDerivation::pbkdf2, digest, iterations, cipher};
    };
    // The legacy derivation goes with a count of 1, so a file that chooses it without giving
    // Iterations must not end up with kOwnIterations.
    const auto legacy = [](Digest digest, Cipher cipher) {
        return FileSettings{KeyDerivation::legacy, digest, 1, cipher};
    };
    // A setting that is absent or empty keeps its value from kOwnSettings: "Digest=sha256" alone
    // changes the digest and leaves derivation, count and cipher. A name ends at the first "=", so
    // "InitialPassword=Digest=sha256" is a password line and sets no digest. 2147483647 is the
    // highest count accepted; the next test has 2147483648 refused.
    const std::pair<std::string, FileSettings> cases[] = {
        {"", own},
        {"InitialPassword=Digest=sha256\n", own},
        {"Digest=sha256\n", pbkdf2(Digest::sha256, Cipher::aes256cbc)},
        {"Digest=sha512\nCipher=aes-192-cbc\n", pbkdf2(Digest::sha512, Cipher::aes192cbc)},
        {"Digest=md5\nKeyDerivation=legacy\nCipher=aes-128-cbc\n",
         legacy(Digest::md5, Cipher::aes128cbc)},
        {"KeyDerivation=pbkdf2\nIterations=100000\n",
         pbkdf2(Digest::sha1, Cipher::aes256cbc, 100000)},
        {"Iterations=1\n", pbkdf2(Digest::sha1, Cipher::aes256cbc, 1)},
        {"Iterations=2147483647\n", pbkdf2(Digest::sha1, Cipher::aes256cbc, 2147483647)},
        {"Cipher=aes-256-cbc\nDigest=sha1\n", own},
        // Spaces around a value, any case of its letters, CRLF lines and empty values.
        {"  Digest =  SHA256 \t\r\nCipher=AES-128-CBC\r\n",
         pbkdf2(Digest::sha256, Cipher::aes128cbc)},
        {"KeyDerivation=Legacy\n", legacy(Digest::sha1, Cipher::aes256cbc)},
        {"Digest=\nIterations=\nCipher=\nKeyDerivation=\n", own},
        // Comments, and names that are not these.
        {"# Digest=sha256\n; Cipher=aes-128-cbc\n[Digest=md5]\nDigests=sha512\n", own},
        {"Digest=sha256\nDigest=md5\n", pbkdf2(Digest::sha256, Cipher::aes256cbc)},  // the first
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        writeFileBytes(m_dir / "settings.conf", content);
        const SettingsFileSettings read = fileSettingsIn(m_dir / "settings.conf");
        EXPECT_EQ(read.error, "");
        // Comparing the commands first makes a failure print both of them, where the comparison of
        // the structs below can only say that they differ.
        EXPECT_EQ(opensslCommand(read.settings), opensslCommand(expected));
        EXPECT_TRUE(read.settings == expected);
    }
    // Having no settings file is no error: a missing file and an empty path both give the built-in
    // settings.
    for (const wxString& none : {wxString(m_dir / "missing.conf"), wxString()}) {
        const SettingsFileSettings read = fileSettingsIn(none);
        EXPECT_EQ(read.error, "");
        EXPECT_TRUE(read.settings == own);
    }
}

TEST_F(WindowFiles, AValueThatIsNotKnownIsNamedWithItsFile)
{
    struct Case {
        std::string content;
        // A format string that takes the file's path first and the refused value second.
        const char* message;
        const char* value;  // as the message shows it
    };
    // Values are trimmed before they are judged and shown, so " sha-256 " is reported as
    // "sha-256". A number has to be valid as a whole: "10,000" is refused, not read as 10. Legacy
    // derivation and a count of 100000 are each accepted elsewhere, but not together, and the
    // message then shows the count.
    const Case cases[] = {
        {"Digest=sha3-256\n", messages::kSettingNotADigest, "sha3-256"},
        {"Digest= sha-256 \n", messages::kSettingNotADigest, "sha-256"},
        {"Digest=sha384\n", messages::kSettingNotADigest, "sha384"},
        {"Iterations=0\n", messages::kSettingNotAnIterationCount, "0"},
        {"Iterations=-5\n", messages::kSettingNotAnIterationCount, "-5"},
        {"Iterations=10,000\n", messages::kSettingNotAnIterationCount, "10,000"},
        {"Iterations=2147483648\n", messages::kSettingNotAnIterationCount, "2147483648"},
        {"Cipher=aes-256-gcm\n", messages::kSettingNotACipher, "aes-256-gcm"},
        {"Cipher=aes256\n", messages::kSettingNotACipher, "aes256"},
        {"KeyDerivation=scrypt\n", messages::kSettingNotAKeyDerivation, "scrypt"},
        {"KeyDerivation=legacy\nIterations=100000\n", messages::kSettingIterationsWithLegacy,
         "100000"},
        // The first that is not known: the digest's before the cipher's.
        {"Cipher=des\nDigest=whirlpool\n", messages::kSettingNotADigest, "whirlpool"},
    };
    // The same path is read from and put into the expected message, so the two cannot differ in
    // spelling.
    const wxString file = m_dir / "settings.conf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeFileBytes(m_dir / "settings.conf", c.content);
        const SettingsFileSettings read = fileSettingsIn(file);
        EXPECT_EQ(read.error, wxString::Format(c.message, file, c.value));
        // One bad value discards the whole file's settings: with "KeyDerivation=legacy" and
        // "Iterations=100000" the result is kOwnSettings, not legacy with another count.
        EXPECT_TRUE(read.settings == kOwnSettings);
    }
}

}  // namespace
