// The decode command's file steps without the window: reading, password bytes, the proposed save
// location, the conversion to UTF-8 and the replacement of the output file.
#include "encodedfile.h"
#include "filework.h"
#include "input.h"
#include "messages.h"
#include "settings.h"
#include "test_support.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/strconv.h>

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::RecordingLog;
using testsupport::kShippedPassword;
using testsupport::TempDir;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

// Gives each test a log target that records messages and a temporary folder of its own. Tests that
// need neither, such as the proposed save location, use plain TEST instead.
class FileWork : public testing::Test {
protected:
    void SetUp() override
    {
        // The locale belongs to the whole process and two tests switch it to "C", so it is set
        // anew before each test of this fixture rather than once for the program.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        m_log = new RecordingLog;
        // wxLog hands over the previous target with the call, and the caller then owns it;
        // deleting it here keeps it from leaking.
        delete wxLog::SetActiveTarget(m_log);
    }
    // The call returns the recorder that SetUp installed, so this deletes m_log. The pointer must
    // not be used afterwards, and a test must not install another target without putting the
    // recorder back.
    void TearDown() override { delete wxLog::SetActiveTarget(nullptr); }

    RecordingLog* m_log = nullptr;
    TempDir m_dir;
};

// ---- Reading and decoding ----

// Counts progress reports, and asks to stop after `stopAfter` of them.
class CountingProgress : public WorkProgress {
public:
    // With the default of -1 the count, which rises from 0, never meets the limit, so the work
    // runs to its end.
    explicit CountingProgress(int stopAfter = -1) : m_stopAfter(stopAfter) {}
    bool advanced(std::uint64_t done, std::uint64_t total) override
    {
        EXPECT_LE(done, total);
        ++calls;
        // False asks the work to stop. With stopAfter 3 the answers are true, true, false; a
        // fourth call would get true again, so a caller that ignored the request shows up as a
        // higher count.
        return calls != m_stopAfter;
    }
    int calls = 0;

private:
    int m_stopAfter;
};

TEST_F(FileWork, DecodingAFileReportsEachFailureWithItsMessage)
{
    const std::string good = readFileBytes(testsupport::dataPath("good_ascii.xml.enc"));
    writeFileBytes(m_dir / "empty.enc", "");
    // Seven bytes, one short of the eight-byte mark "Salted__" that an encoded file starts with.
    writeFileBytes(m_dir / "short.enc", "Salted_");
    writeFileBytes(m_dir / "plain.enc", "<doc>not encoded</doc>");
    // Without its last byte the ciphertext is no longer a whole number of blocks. That counts as a
    // wrong password, not as a file that is not encoded, because the header is intact.
    writeFileBytes(m_dir / "cut.enc", good.substr(0, good.size() - 1));
    writeFileBytes(m_dir / "good.enc", good);
    fs::create_directory(m_dir / "folder.enc");
    ::mkfifo((m_dir / "pipe.enc").c_str(), 0644);
    // The rows go from the outside in: a path that is no regular file, a file whose length is
    // zero, a start without the mark, and last a header in order with data that does not decrypt.
    const struct {
        std::string path;
        std::string password;
        const char* message;
    } cases[] = {
        {"", kShippedPassword, messages::kFileMissing},
        {m_dir / "missing.enc", kShippedPassword, messages::kFileMissing},
        {m_dir / "folder.enc", kShippedPassword, messages::kFileMissing},
        {m_dir / "pipe.enc", kShippedPassword, messages::kFileMissing},  // never opened: it would block
        {"/dev/null", kShippedPassword, messages::kFileMissing},
        {m_dir / "empty.enc", kShippedPassword, messages::kCannotRead},
        {"/proc/self/status", kShippedPassword, messages::kCannotRead},  // reports no length
        {m_dir / "short.enc", kShippedPassword, messages::kNotEncoded},
        {m_dir / "plain.enc", kShippedPassword, messages::kNotEncoded},
        {m_dir / "cut.enc", kShippedPassword, messages::kWrongPassword},
        {m_dir / "good.enc", "not the password", messages::kWrongPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A null progress is allowed and means that nobody is told and nobody can stop the work.
        const DecodedFile decoded = decodeEncodedFile(c.path, c.password, nullptr);
        EXPECT_EQ(decoded.error, c.message);
        EXPECT_FALSE(decoded.stopped);
        // On failure the caller gets an empty plaintext, so half-decoded bytes cannot be taken for
        // a result.
        EXPECT_TRUE(decoded.plaintext.empty());
    }
}

TEST_F(FileWork, DecodingAFileDeliversThePlaintext)
{
    const std::string bytes = readFileBytes(testsupport::dataPath("good_zeros.bin.enc"));
    // The name contains an accented letter as two UTF-8 bytes. The path goes through wxString and
    // back to the file system, and must arrive there as the same bytes.
    writeFileBytes(m_dir / "f\xc3\xa9.enc", bytes);
    CountingProgress progress;
    const DecodedFile decoded =
        decodeEncodedFile(wxString::FromUTF8(m_dir / "f\xc3\xa9.enc"), "zero-bytes", &progress);
    EXPECT_TRUE(decoded.error.empty());
    EXPECT_EQ(decoded.plaintext, readFileBytes(testsupport::dataPath("good_zeros.bin")));
    EXPECT_GE(progress.calls, 2);  // read, then decrypted
}

// A file of 4 GiB, all of it a hole but its first 16 and last 32 bytes: the answers that those
// bytes decide come without reading the rest.
TEST_F(FileWork, HeaderAndLastBlocksAnswerWithoutReadingTheRest)
{
    const std::string good = readFileBytes(testsupport::dataPath("good_ascii.xml.enc"));
    // The braces make the operand 64 bits wide before the shift; 4 << 30 is 4294967296, one more
    // than 32 bits can hold.
    const std::uint64_t size = std::uint64_t{4} << 30;
    auto sparseFile = [&](const std::string& name, const std::string& head) {
        const std::string path = m_dir / name;
        writeFileBytes(path, head);
        // Growing the file this way adds zeros without writing them, so on a file system with
        // sparse files the 4 GiB take hardly any space.
        fs::resize_file(path, size);
        // Both in and out are needed: out alone would empty the file and lose the head and the
        // length set above.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size - 32));
        // These are the last two 16-byte blocks of a good file, so the end is real ciphertext,
        // though it belongs to another salt in the second case.
        file.write(good.data() + good.size() - 32, 32);
        return path;
    };
    // The first case fails on its first bytes. The second has the mark and an eight-byte salt, 16
    // bytes together, but the key derived from that salt does not fit the borrowed last blocks, so
    // the end gives the password away as wrong.
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {sparseFile("plain.enc", "PK\x03\x04 not encoded"), messages::kNotEncoded},
        {sparseFile("wrong.enc", good.substr(0, 8) + "12345678"), messages::kWrongPassword},
    };
    for (const auto& c : cases) {
        CountingProgress progress;
        const DecodedFile decoded = decodeEncodedFile(c.path, kShippedPassword, &progress);
        EXPECT_EQ(decoded.error, c.message);
        // Progress is reported while the content is read and decrypted, so a count of zero shows
        // that the answer came before that work began.
        EXPECT_EQ(progress.calls, 0) << "the file was read";
    }
}

TEST_F(FileWork, DecodingStopsWhenAsked)
{
    // The 20 MiB are there to make the work long enough for at least five progress reports; with a
    // small file the later stops would never be reached.
    writeFileBytes(m_dir / "good.enc", testsupport::encodeWithOpenssl(std::string(20 << 20, 'x'),
                                                                      kShippedPassword, m_dir.folder()));
    for (int stopAfter : {1, 3, 5}) {  // while reading, while decrypting
        CountingProgress progress(stopAfter);
        const DecodedFile decoded = decodeEncodedFile(m_dir / "good.enc", kShippedPassword, &progress);
        EXPECT_TRUE(decoded.stopped) << stopAfter;
        EXPECT_TRUE(decoded.error.empty());
        EXPECT_TRUE(decoded.plaintext.empty());
        // An equal count means that no further report followed the refusal, so the work ended at
        // once. Being stopped is also kept apart from failing: the error stays empty.
        EXPECT_EQ(progress.calls, stopAfter);
    }
}

// ---- Password bytes ----

TEST_F(FileWork, PasswordBytesFollowTheNarrowEncodingOrFallBackToUtf8)
{
    const wxString accented = wxString::FromUTF8("p\xc3\xa4ss");
    EXPECT_EQ(passwordBytes("Quietude"), "Quietude");
    EXPECT_EQ(passwordBytes(wxEmptyString), "");
    EXPECT_EQ(passwordBytes(accented), "p\xc3\xa4ss");
    // A narrow encoding without the character: the UTF-8 bytes, not the empty password.
    std::setlocale(LC_CTYPE, "C");
    // ASCII passwords must give the same bytes in either locale, or a file encoded under one could
    // not be opened under the other.
    EXPECT_EQ(passwordBytes("Quietude"), "Quietude");
    EXPECT_EQ(passwordBytes(accented), "p\xc3\xa4ss");
}

// ---- Proposed save location ----

TEST(ProposedSaveLocation, FolderBeforeTheLastSlashNameWithoutEnc)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    // The directory ends before the last forward slash; a backslash is an ordinary character. Each
    // ".enc" in the name goes, wherever it stands, but in lower case only and in a single pass:
    // "x.e.encnc" loses its middle and becomes "x.enc", which is not searched again. A slash in
    // first place leaves an empty directory.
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

// ---- Conversion to UTF-8 ----

TEST(NarrowToUtf8, TranscodesTextAndRefusesWhatIsNotText)
{
    struct Case {
        const char* encoding;
        std::string plaintext;
        bool isText;
        std::string utf8;
    };
    // Strings with a zero byte are built with an explicit length, since a bare literal would end
    // at the zero. In Windows-1252 the byte 0x80 is the euro sign, three bytes in UTF-8, while a
    // lone 0xE9 is not valid UTF-8 and is refused.
    const Case cases[] = {
        {"UTF-8", "plain", true, "plain"},
        {"UTF-8", std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"UTF-8", "caf\xc3\xa9", true, "caf\xc3\xa9"},
        {"UTF-8", "caf\xe9", false, ""},
        {"ISO-8859-1", "caf\xe9", true, "caf\xc3\xa9"},
        {"CP1252", "\x80 caf\xe9", true, "\xe2\x82\xac caf\xc3\xa9"},
        {"CP1252", std::string("\xe9\0\xe9", 3), true, std::string("\xc3\xa9\0\xc3\xa9", 5)},
        {"ISO-8859-1", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.plaintext);
        const wxCSConv narrow(c.encoding);
        ASSERT_TRUE(narrow.IsOk());
        // The filler shows that the result is really written: for the empty text it must be
        // replaced by an empty string, not left as it was.
        std::string utf8 = "untouched";
        EXPECT_EQ(narrowToUtf8(c.plaintext.data(), c.plaintext.size(), narrow, &utf8), c.isText);
        // After a refusal the content of the output string is left open, so callers must not rely
        // on it.
        if (c.isText) {
            EXPECT_EQ(utf8, c.utf8);
        }
    }
}

// Latin-1 bytes in UTF-8, worked out byte by byte.
std::string latin1ToUtf8(const std::string& latin1)
{
    std::string utf8;
    for (const char c : latin1) {
        // Where char is signed, 0xE9 would be negative and pass the test below as ASCII; the
        // unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // The top two bits go into the first byte and the low six into the second: 0xE9 gives
            // 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// Text of `size` bytes with a line end every `lineLength` bytes (none when 0) and Latin-1 letters.
std::string latin1Text(std::size_t size, std::size_t lineLength)
{
    std::string text(size, 'a');
    // With lines of 81 bytes the line ends fall on 80, 161 and so on. Every seventh other position
    // gets a letter from 0xE0 to 0xFE, for example 0xE7 at 7 and 0xE4 at 35. Each becomes two
    // bytes in UTF-8, so the converted text is longer than its source and a wrongly joined piece
    // would show.
    for (std::size_t i = 0; i < size; ++i) {
        if (lineLength != 0 && i % lineLength == lineLength - 1)
            text[i] = '\n';
        else if (i % 7 == 0)
            text[i] = static_cast<char>(0xE0 + i % 31);
    }
    return text;
}

TEST_F(FileWork, NarrowTextIsConvertedAndSavedPieceByPiece)
{
    struct Case {
        const char* name;
        const char* encoding;
        std::string plaintext;
        std::string saved;
    };
    const std::string lines = latin1Text(9 << 20, 81);       // several pieces, cut at line ends
    const std::string oneLine = latin1Text(6 << 20, 0);      // no line end: one piece, grown
    std::string notText = lines;
    // The bad byte stands 5 MiB into the text, after much that converts well. The file must still
    // hold the original bytes throughout, not a converted start followed by a raw rest.
    notText[5 << 20] = '\x81';                               // no character in Windows-1252
    const Case cases[] = {
        {"lines", "ISO-8859-1", lines, latin1ToUtf8(lines)},
        {"one_long_line", "ISO-8859-1", oneLine, latin1ToUtf8(oneLine)},
        {"not_text", "CP1252", notText, notText},
        {"empty", "ISO-8859-1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxCSConv narrow(c.encoding);
        CountingProgress progress;
        EXPECT_TRUE(saveNarrowText(m_dir / "out.txt", c.plaintext, narrow, &progress));
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text, as
        // EXPECT_EQ would.
        EXPECT_TRUE(readFileBytes(m_dir / "out.txt") == c.saved);
        EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"out.txt"});
    }
}

TEST_F(FileWork, SavingStopsWhenAskedAndChangesNothing)
{
    const std::string text = latin1Text(20 << 20, 100);
    for (const bool utf8Locale : {true, false}) {
        writeFileBytes(m_dir / "out.txt", "old");
        // Stopping at the second report, not the first, lets some of the work happen before the
        // save is called off.
        CountingProgress progress(2);
        if (utf8Locale) {
            EXPECT_FALSE(saveDecodedText(m_dir / "out.txt", text, &progress));
        } else {
            // The flag only chooses which save function is tested; the locale itself stays the one
            // from SetUp.
            EXPECT_FALSE(saveNarrowText(m_dir / "out.txt", text, wxCSConv("ISO-8859-1"), &progress));
        }
        EXPECT_EQ(readFileBytes(m_dir / "out.txt"), "old");
        EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"out.txt"});
    }
}

TEST_F(FileWork, OpeningTheInputNeverWaitsOnAFifo)
{
    ::mkfifo((m_dir / "pipe.enc").c_str(), 0644);
    wxFile file;
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
    // here.
    EXPECT_EQ(openRegularFile(m_dir / "pipe.enc", file), InputOpening::notAFile);
    EXPECT_FALSE(file.IsOpened());
    EXPECT_EQ(openRegularFile(testsupport::dataPath("good_ascii.xml.enc"), file), InputOpening::opened);
    EXPECT_EQ(openRegularFile(m_dir / "missing.enc", file), InputOpening::failed);
}

// ---- Saving ----

TEST_F(FileWork, SavedFileHoldsTheTextInUtf8)
{
    // The literal in the second row is split because the "e" after \x9f is a hexadecimal digit and
    // would otherwise be read as part of the escape.
    const std::vector<std::pair<std::string, std::string>> plaintexts = {
        {"ascii", "<a>plain</a>\r\n"},
        {"utf8", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
        {"zero_bytes", std::string("a\0\0b\0", 5)},
        {"empty", ""},
        {"not_text", "caf\xe9 \xff\xfe"},  // saved byte for byte
    };
    for (const char* locale : {"C.UTF-8", "C"}) {
        std::setlocale(LC_CTYPE, locale);
        for (const auto& [name, plaintext] : plaintexts) {
            SCOPED_TRACE(std::string(locale) + " " + name);
            const std::string target = m_dir / name;
            ASSERT_TRUE(saveDecodedText(target, plaintext));
            EXPECT_EQ(readFileBytes(target), plaintext);
        }
    }
    // Saving bytes that are no text is not a failure, so it must not leave a message in the log
    // either.
    EXPECT_TRUE(m_log->messages.empty());
}

TEST_F(FileWork, ReplacingKeepsPermissionsFollowsLinksAndLeavesNoTemporaryFile)
{
    // The old content is much longer than the new, so any remainder left behind would be seen.
    writeFileBytes(m_dir / "old.xml", std::string(1000, 'o'));
    fs::permissions(m_dir / "old.xml", fs::perms(0640));
    fs::create_symlink("old.xml", m_dir / "link.xml");
    ASSERT_TRUE(replaceFileContent(wxString(m_dir / "link.xml"), "new", 3));
    EXPECT_EQ(readFileBytes(m_dir / "old.xml"), "new");
    // Renaming a new file onto the link's own name would replace the link and leave old.xml as it
    // was; the link has to be resolved first.
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.xml"));
    EXPECT_EQ(fs::status(m_dir / "old.xml").permissions(), fs::perms(0640));

    // A fixed mask makes the expected mode independent of the environment: 0666 without the bits
    // of 022 is 0644.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(replaceFileContent(wxString(m_dir / "new.xml"), "fresh", 5));
    ::umask(mask);
    EXPECT_EQ(fs::status(m_dir / "new.xml").permissions(), fs::perms(0644));
    EXPECT_EQ(m_dir.entries(), (std::vector<std::string>{"link.xml", "new.xml", "old.xml"}));
}

TEST_F(FileWork, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const std::string old = "old content that must survive";
    writeFileBytes(m_dir / "out.xml", old);
    // Writes beyond 16 bytes fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
    // soft one again afterwards.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked later because the limit holds for the whole process, the
    // test's own output to a file included. Of the 100 bytes, 16 at most can be written.
    const bool saved_ok = saveDecodedText(m_dir / "out.xml", std::string(100, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(readFileBytes(m_dir / "out.xml"), old);
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"out.xml"});
    EXPECT_FALSE(m_log->messages.empty()) << "the failure must be reported";
}

TEST_F(FileWork, AFailedRenameLeavesNoTemporaryFile)
{
    fs::create_directory(m_dir / "taken");
    // The target is a folder with something in it, so the new content can be prepared but a file
    // cannot be renamed over it.
    writeFileBytes(m_dir / "taken/inside", "x");
    EXPECT_FALSE(replaceFileContent(wxString(m_dir / "taken"), "data", 4));
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"taken"});
    EXPECT_FALSE(m_log->messages.empty());
}

// ---- The settings file ----

TEST_F(FileWork, InitialPasswordComesBackExactlyAsWritten)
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
    // The key has to match in full, so "InitialPasswords" does not count, and lines starting with
    // "#" or ";" are passed over, as are section headings. A CR before the line feed belongs to
    // the line end, while the space before it stays in the password.
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        writeFileBytes(m_dir / "settings.conf", content);
        EXPECT_EQ(initialPassword(m_dir / "settings.conf").utf8_string(), expected);
    }
    // A missing file and an empty path both mean no initial password, the same answer as for a
    // file without the key.
    EXPECT_EQ(initialPassword(m_dir / "missing.conf"), "");
    EXPECT_EQ(initialPassword(wxEmptyString), "");
}

TEST_F(FileWork, TheShippedSettingsFileIsFoundBesideTheProgram)
{
    // The build places the shipped file beside every program, as the installation does.
    const wxString found = settingsFilePath();
    EXPECT_EQ(wxFileName(found).GetFullName(), "norvalent-file-decoder.conf");
    EXPECT_EQ(initialPassword(found), testsupport::kShippedPassword);
}

// ---- Cases that need an unprivileged process (root ignores permissions) ----

// A file nobody may read, and a folder that takes no new file with a writable and a read-only file.
void prepareLockedFiles(const TempDir& dir)
{
    // The content is a complete header, so it is the permissions, not the data, that decide the
    // answer.
    writeFileBytes(dir / "unreadable.enc", "Salted__12345678");
    fs::permissions(dir / "unreadable.enc", fs::perms::none);
    fs::create_directory(dir / "locked");
    writeFileBytes(dir / "locked/writable.xml", "old");
    writeFileBytes(dir / "locked/readonly.xml", "keep");
    // The process that checks these files may run as another user than the one who made them, so
    // the write permission has to include others.
    fs::permissions(dir / "locked/writable.xml", fs::perms(0666));
    fs::permissions(dir / "locked/readonly.xml", fs::perms(0444));
    // The folder is locked last, since nothing could be created in it afterwards without root's
    // privileges.
    fs::permissions(dir / "locked", fs::perms(0555));
}

// Run by a process without root's privileges.
void checkLockedFiles(const fs::path& dir)
{
    // For root the permissions would not hold, and the checks below would test nothing. A failure
    // here leaves only this function, not the calling test.
    ASSERT_NE(::geteuid(), 0u);
    EXPECT_EQ(decodeEncodedFile((dir / "unreadable.enc").string(), "", nullptr).error, messages::kCannotOpen);
    // A folder that takes no new file, with a writable target: written in place.
    const std::string writable = (dir / "locked" / "writable.xml").string();
    // Replacing by rename needs a new file in the folder, which is refused here, so success shows
    // that the save fell back to writing into the existing file.
    EXPECT_TRUE(saveDecodedText(writable, "replaced"));
    EXPECT_EQ(readFileBytes(writable), "replaced");
    // Neither a new file nor a writable target: nothing is created, and the failure is reported.
    EXPECT_FALSE(saveDecodedText((dir / "locked" / "new.xml").string(), "text"));
    EXPECT_FALSE(fs::exists(dir / "locked" / "new.xml"));
    EXPECT_FALSE(saveDecodedText((dir / "locked" / "readonly.xml").string(), "text"));
    EXPECT_EQ(readFileBytes((dir / "locked" / "readonly.xml").string()), "keep");
}

TEST_F(FileWork, UnprivilegedCases)
{
    // This test can run twice. Started by root, it prepares the files and runs itself again in a
    // process without privileges; that second run takes this branch and checks the first run's
    // folder, whose path comes through the environment. It must return before preparing anything
    // itself.
    if (testsupport::isUnprivilegedChild()) {
        checkLockedFiles(std::getenv("NFD_LOCKED_FILES"));
        EXPECT_FALSE(m_log->messages.empty());
        return;
    }
    prepareLockedFiles(m_dir);
    if (testsupport::needsUnprivilegedChild()) {
        // The variable's name must match the one read in the branch above. The messages are
        // recorded in the child's own log, so they are checked there and not here.
        testsupport::runCurrentTestUnprivileged({{"NFD_LOCKED_FILES", m_dir.folder()}});
    } else {
        checkLockedFiles(m_dir.path());
        EXPECT_FALSE(m_log->messages.empty());
    }
    fs::permissions(m_dir / "locked", fs::perms(0755));  // so that the folder can be removed
}

}  // namespace

int main(int argc, char** argv)
{
    // The user folders are redirected before the toolkit starts, so that nothing in the run works
    // with the real ones.
    testsupport::useTemporaryUserFolders();
    testing::InitGoogleTest(&argc, argv);
    // The toolkit stays initialised as long as this object lives, so it needs a name: an unnamed
    // temporary would shut it down again before the tests run.
    wxInitializer toolkit;
    return RUN_ALL_TESTS();
}
