// The decode room without the window: opening and checking the encoded file, decoding it piece by
// piece into the saved text (the pipeline that the window and the command line share), password
// bytes and the conversion to UTF-8.
#include "decode/charset.h"
#include "decode/encodedfile.h"
#include "decode/input.h"
#include "messages.h"
#include "decode/passwordbytes.h"
#include "decode/pipeline.h"
#include "save/replace.h"
#include "test_support.h"
#include "toolkit_main.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/strconv.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::kShippedPassword;
using testsupport::TempDir;
using testsupport::WatchingProgress;
using testsupport::readFileBytes;
using testsupport::writeFileBytes;

namespace {

// The ISO-8859-1 locale that the tests of a legacy narrow encoding use, compiled once; empty where
// localedef cannot make it.
const std::string& latin1Locale()
{
    static const TempDir folder("nfd-locales-");
    static const std::string name =
        testsupport::compileLocale(folder.folder(), "en_US", "ISO-8859-1");
    return name;
}

class FileWork : public testing::Test {
protected:
    void SetUp() override
    {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        wxLog::EnableLogging(false);  // the open failure's system report is the toolkit's business
    }
    void TearDown() override { wxLog::EnableLogging(true); }

    // An encoded file made by `openssl enc` from the plaintext.
    std::string encodedFile(const std::string& name, const std::string& plaintext,
                            const std::string& password = kShippedPassword)
    {
        writeFileBytes(m_dir / name,
                       testsupport::encodeWithOpenssl(plaintext, password, m_dir.folder()));
        return m_dir / name;
    }

    TempDir m_dir;
};

// Opens and checks a file as the window does (regular files only), or as the command line does.
Outcome openChecked(EncodedFile& input, const std::string& path, const std::string& password,
                    Streams streams = Streams::refused)
{
    WatchingProgress progress;
    return input.open(wxString::FromUTF8(path), streams, password, progress);
}

// Opens, checks and saves, as one press of "Decode File" with the save dialog answered.
Outcome decodeAndSave(const std::string& input, const std::string& target,
                      const std::string& password = kShippedPassword)
{
    EncodedFile file;
    const Outcome checked = openChecked(file, input, password);
    if (!checked.succeeded())
        return checked;
    WatchingProgress progress;
    return saveDecodedText(file, wxString::FromUTF8(target), progress);
}

// Replaces the target's content with the bytes, in one piece.
Outcome replaceWith(const std::string& target, const std::string& bytes)
{
    FileReplacement output;
    const Outcome opened = output.open(wxString::FromUTF8(target));
    if (!opened.succeeded())
        return opened;
    const Outcome written = output.write(bytes.data(), bytes.size());
    return written.succeeded() ? output.commit() : written;
}

// The names in a folder that a save may have left behind: temporary files (".nfd-" and letters) and
// staged copies (a name, ".nfd-new-" and letters).
std::vector<std::string> temporaryFiles(const TempDir& dir)
{
    std::vector<std::string> found;
    for (const std::string& name : dir.entries())
        if (name.find(".nfd-") != std::string::npos)
            found.push_back(name);
    return found;
}

// Latin-1 bytes in UTF-8, worked out byte by byte.
std::string latin1ToUtf8(const std::string& latin1)
{
    std::string utf8;
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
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
    for (std::size_t i = 0; i < size; ++i) {
        if (lineLength != 0 && i % lineLength == lineLength - 1)
            text[i] = '\n';
        else if (i % 7 == 0)
            text[i] = static_cast<char>(0xE0 + i % 31);
    }
    return text;
}

// ---- Opening and checking ----

TEST_F(FileWork, CheckingAFileReportsEachFailureWithItsMessage)
{
    const std::string good = readFileBytes(testsupport::dataPath("good_ascii.xml.enc"));
    writeFileBytes(m_dir / "empty.enc", "");
    writeFileBytes(m_dir / "short.enc", "Salted_");
    writeFileBytes(m_dir / "plain.enc", "<doc>not encoded</doc>");
    writeFileBytes(m_dir / "cut.enc", good.substr(0, good.size() - 1));
    writeFileBytes(m_dir / "good.enc", good);
    fs::create_directory(m_dir / "folder.enc");
    fs::create_symlink("nowhere.enc", m_dir / "dangling.enc");
    ::mkfifo((m_dir / "pipe.enc").c_str(), 0644);
    const struct {
        std::string path;
        std::string password;
        Streams streams;
        const char* message;
    } cases[] = {
        {"", kShippedPassword, Streams::refused, messages::kFileMissing},
        {m_dir / "missing.enc", kShippedPassword, Streams::refused, messages::kFileMissing},
        {m_dir / "dangling.enc", kShippedPassword, Streams::accepted, messages::kFileMissing},
        {m_dir / "good.enc/inside", kShippedPassword, Streams::accepted, messages::kFileMissing},
        {m_dir / "folder.enc", kShippedPassword, Streams::refused, messages::kFileMissing},
        {m_dir / "folder.enc", kShippedPassword, Streams::accepted, messages::kFileMissing},
        {m_dir / "pipe.enc", kShippedPassword, Streams::refused,
         messages::kFileMissing},  // never waited on
        {"/dev/null", kShippedPassword, Streams::refused, messages::kFileMissing},
        {"/dev/null", kShippedPassword, Streams::accepted,
         messages::kCannotRead},  // a stream, and empty
        {m_dir / "empty.enc", kShippedPassword, Streams::refused, messages::kCannotRead},
        {"/proc/self/status", kShippedPassword, Streams::refused,
         messages::kCannotRead},  // reports no length
        {m_dir / "short.enc", kShippedPassword, Streams::refused, messages::kNotEncoded},
        {m_dir / "plain.enc", kShippedPassword, Streams::refused, messages::kNotEncoded},
        {m_dir / "cut.enc", kShippedPassword, Streams::refused, messages::kWrongPassword},
        {m_dir / "good.enc", "not the password", Streams::refused, messages::kWrongPassword},
        {m_dir / "good.enc", kShippedPassword, Streams::refused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.streams == Streams::accepted ? " (streams accepted)" : ""));
        EncodedFile input;
        const Outcome checked = openChecked(input, c.path, c.password, c.streams);
        EXPECT_EQ(checked.message(), c.message);
        EXPECT_EQ(checked.succeeded(), *c.message == '\0');
        EXPECT_EQ(checked.subject(), Outcome::Subject::input);
    }
}

// A file of 4 GiB, all of it a hole but its first 16 and last 32 bytes: the answers that those
// bytes decide come without reading the rest.
TEST_F(FileWork, HeaderAndLastBlocksAnswerWithoutReadingTheRest)
{
    const std::string good = readFileBytes(testsupport::dataPath("good_ascii.xml.enc"));
    const std::uint64_t size = std::uint64_t{4} << 30;
    auto sparseFile = [&](const std::string& name, const std::string& head) {
        const std::string path = m_dir / name;
        writeFileBytes(path, head);
        fs::resize_file(path, size);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size - 32));
        file.write(good.data() + good.size() - 32, 32);
        return path;
    };
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {sparseFile("plain.enc", "PK\x03\x04 not encoded"), messages::kNotEncoded},
        {sparseFile("wrong.enc", good.substr(0, 8) + "12345678"), messages::kWrongPassword},
    };
    for (const auto& c : cases) {
        EncodedFile input;
        WatchingProgress progress;
        EXPECT_EQ(input.open(c.path, Streams::refused, kShippedPassword, progress).message(),
                  c.message);
        EXPECT_EQ(progress.calls, 0) << "the file was read";
    }
}

// A stream that stays open is answered from the bytes it has sent, as soon as they decide: a
// stream whose first bytes are no header at once, one that starts like a header once it has sent
// 16 bytes. Its writer keeps it open until the answer has come (or, had the answer waited for the
// stream's end, until it gave up waiting).
TEST_F(FileWork, AStreamIsAnsweredFromItsFirstBytes)
{
    const struct {
        const char* name;
        std::string sent;
    } cases[] = {
        {"a few bytes of text", "hello"},
        {"a header's first bytes, then others", "Salted_x"},
        {"the magic cut short by text", "SaltedXX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::write(ends[1], c.sent.data(), c.sent.size()),
                  static_cast<ssize_t>(c.sent.size()));
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        bool gaveUp = false;
        std::thread writer([&] {
            std::unique_lock<std::mutex> lock(mutex);
            gaveUp = !answered.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
            ::close(ends[1]);
        });
        EncodedFile input;
        const Outcome checked = openChecked(input, "/proc/self/fd/" + std::to_string(ends[0]),
                                            kShippedPassword, Streams::accepted);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        answered.notify_one();
        writer.join();
        ::close(ends[0]);
        EXPECT_EQ(checked.message(), messages::kNotEncoded);
        EXPECT_FALSE(gaveUp) << "the answer waited for the stream's end";
    }
}

// ---- The pipeline: decoded and saved piece by piece ----

// Plaintexts around the block and piece boundaries, made into files by `openssl enc`, decode and save
// to the same bytes in a UTF-8 narrow encoding, and to their UTF-8 form in an ISO-8859-1 one.
TEST_F(FileWork, FilesMadeByOpensslAreSavedAsText)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    constexpr std::size_t kPiece = 512 * 1024;
    const std::string latin = "caf\xe9 na\xefve \xa9\n";
    std::vector<std::pair<std::string, std::string>> plaintexts = {
        {"empty", ""},
        {"one_byte", "x"},
        {"fifteen", std::string(15, 'a')},
        {"one_block", std::string(16, 'b')},
        {"zero_bytes", std::string("a\0b\0\0", 5)},
        {"crlf", "<a>line\r\nline</a>\r\n"},
    };
    for (std::size_t size : {kPiece - 1, kPiece, kPiece + 15, kPiece + 16, 3 * kPiece + 7}) {
        std::string text;
        while (text.size() < size)
            text += latin;
        text.resize(size);
        plaintexts.emplace_back("latin_" + std::to_string(size), text);
    }
    const std::string& latin1 = latin1Locale();
    for (const auto& [name, plaintext] : plaintexts) {
        SCOPED_TRACE(name);
        const std::string input = encodedFile(name + ".enc", plaintext);
        ASSERT_TRUE(decodeAndSave(input, m_dir / "out.txt").succeeded());
        EXPECT_TRUE(readFileBytes(m_dir / "out.txt") == plaintext);
        if (latin1.empty())
            continue;
        const testsupport::CharacterSet inLatin1(latin1);
        ASSERT_TRUE(inLatin1.ok());
        ASSERT_TRUE(decodeAndSave(input, m_dir / "out.txt").succeeded());
        EXPECT_TRUE(readFileBytes(m_dir / "out.txt") == latin1ToUtf8(plaintext));
    }
    EXPECT_EQ(temporaryFiles(m_dir), std::vector<std::string>());
}

// A narrow encoding other than UTF-8: text is converted a line at a time, also when a line outlasts
// many pieces; a plaintext that is no text there (0x81 has no character in Windows-1252) is saved
// unchanged.
TEST_F(FileWork, NarrowTextIsConvertedOrSavedUnchanged)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    const TempDir locales("nfd-locales-");
    const std::string cp1252 = testsupport::compileLocale(locales.folder(), "en_US", "CP1252");
    if (latin1Locale().empty() || cp1252.empty())
        GTEST_SKIP() << "localedef cannot make the locales here";
    const std::string lines = latin1Text(3 << 20, 81);
    const std::string oneLine = latin1Text(2 << 20, 0);
    std::string notText = lines;
    notText[2 << 20] = '\x81';
    const struct {
        const char* name;
        const std::string& locale;
        const std::string& plaintext;
        std::string saved;
    } cases[] = {
        {"lines", latin1Locale(), lines, latin1ToUtf8(lines)},
        {"one_long_line", latin1Locale(), oneLine, latin1ToUtf8(oneLine)},
        {"not_text", cp1252, notText, notText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = encodedFile("in.enc", c.plaintext);
        const testsupport::CharacterSet narrow(c.locale);
        ASSERT_TRUE(narrow.ok());
        ASSERT_TRUE(decodeAndSave(input, m_dir / "out.txt").succeeded());
        EXPECT_TRUE(readFileBytes(m_dir / "out.txt") == c.saved);
    }
}

// The decoded text saved over the encoded file itself, over another name of it (a hard link, which
// is rewritten in place) or through a link to it, is the plaintext: the input is read whole before
// its own bytes change.
TEST_F(FileWork, SavingOverTheInputItselfGivesThePlaintext)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    std::string plaintext;
    for (int line = 0; plaintext.size() < (3u << 20); ++line)
        plaintext += "caf\xe9 " + std::to_string(line) + "\n";
    const struct {
        const char* name;
        std::function<std::string(const std::string& input)> target;
    } cases[] = {
        {"same_path", [](const std::string& input) { return input; }},
        {"hard_link",
         [this](const std::string& input) {
             fs::create_hard_link(input, m_dir / "other-name");
             return m_dir / "other-name";
         }},
        {"symbolic_link",
         [this](const std::string& input) {
             fs::create_symlink(input, m_dir / "link");
             return m_dir / "link";
         }},
    };
    for (const bool utf8 : {true, false}) {
        if (!utf8 && latin1Locale().empty())
            continue;
        const std::string locale = utf8 ? "C.UTF-8" : latin1Locale();
        const std::string saved = utf8 ? plaintext : latin1ToUtf8(plaintext);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + locale);
            fs::remove_all(m_dir / "other-name");
            fs::remove_all(m_dir / "link");
            const std::string input = encodedFile("in.enc", plaintext);
            const std::string target = c.target(input);
            const testsupport::CharacterSet narrow(locale);
            ASSERT_TRUE(decodeAndSave(input, target).succeeded());
            EXPECT_TRUE(readFileBytes(input) == saved);
            EXPECT_TRUE(readFileBytes(target) == saved);
        }
    }
    EXPECT_EQ(temporaryFiles(m_dir), std::vector<std::string>());
}

// What happens to the input between the check and the save (the save dialog is open meanwhile):
// renamed over, cut short, grown or changed anywhere, nothing is saved and the change is named.
TEST_F(FileWork, AnInputChangedAfterItsCheckSavesNothing)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    const std::string plaintext(3 << 20, 'p');
    const struct {
        const char* name;
        std::function<void(const std::string& input)> meanwhile;
        const char* message;
    } cases[] = {
        {"renamed_over",
         [this](const std::string& input) {
             writeFileBytes(m_dir / "other.enc", testsupport::encodeWithOpenssl(
                                                     "other", kShippedPassword, m_dir.folder()));
             fs::rename(m_dir / "other.enc", input);
         },
         messages::kInputChanged},
        {"cut_short", [](const std::string& input) { fs::resize_file(input, 1 << 20); },
         messages::kInputChanged},
        {"made_longer",
         [](const std::string& input) {
             std::ofstream(input, std::ios::binary | std::ios::app) << std::string(4096, 'x');
         },
         messages::kInputChanged},
        {"middle_overwritten",
         [](const std::string& input) {
             testsupport::overwrite(input, 1 << 20, std::string(1 << 20, 'x'));
         },
         messages::kInputChanged},
        {"last_blocks_changed",
         [](const std::string& input) {
             testsupport::overwrite(input, fs::file_size(input) - 20, "changed");
         },
         messages::kInputChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = encodedFile("in.enc", plaintext);
        testsupport::writtenLongAgo(input);
        writeFileBytes(m_dir / "out.txt", "old");
        EncodedFile file;
        ASSERT_TRUE(openChecked(file, input, kShippedPassword).succeeded());
        c.meanwhile(input);
        WatchingProgress progress;
        const Outcome saved =
            saveDecodedText(file, wxString::FromUTF8(m_dir / "out.txt"), progress);
        EXPECT_EQ(saved.message(), c.message);
        EXPECT_EQ(readFileBytes(m_dir / "out.txt"), "old");
        EXPECT_EQ(temporaryFiles(m_dir), std::vector<std::string>());
    }
}

// Stopped (Cancel), or with its input changed by another program in the middle or after the last
// read, a save changes nothing: the old file keeps its bytes and length, also where it is rewritten
// in place (a second name), and no temporary file is left.
TEST_F(FileWork, AStoppedOrFailedSaveChangesNothing)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    const std::string plaintext = latin1Text(4 << 20, 100);
    const auto cutShort = [](const std::string& input) { fs::resize_file(input, 1 << 20); };
    const auto overwritten = [](const std::string& input) {
        testsupport::overwrite(input, 2 << 20, std::string(1 << 20, 'x'));
    };
    // The share of the work after which it stops, or its input is changed (the last report comes
    // after the last read, before the new content is put in place).
    const struct {
        const char* name;
        double at;
        std::function<void(const std::string& input)> change;  // none: it stops
        bool secondName;
        const char* message;
    } cases[] = {
        {"stopped_at_once", 0, {}, false, ""},
        {"stopped_midway", 0.75, {}, false, ""},
        {"stopped_midway_in_place", 0.75, {}, true, ""},
        {"cut_short_midway", 0.25, cutShort, false, messages::kInputChanged},
        {"cut_short_midway_in_place", 0.25, cutShort, true, messages::kInputChanged},
        {"overwritten_midway", 0.25, overwritten, false, messages::kInputChanged},
        {"overwritten_midway_in_place", 0.25, overwritten, true, messages::kInputChanged},
        {"overwritten_after_the_last_read", 1, overwritten, false, messages::kInputChanged},
        {"overwritten_after_the_last_read_in_place", 1, overwritten, true, messages::kInputChanged},
    };
    for (const bool utf8 : {true, false}) {
        if (!utf8 && latin1Locale().empty())
            continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (utf8 ? " in UTF-8" : " in ISO-8859-1"));
            fs::remove_all(m_dir / "second");
            const std::string input = encodedFile("in.enc", plaintext);
            testsupport::writtenLongAgo(input);
            writeFileBytes(m_dir / "out.txt", "old content");
            if (c.secondName)
                fs::create_hard_link(m_dir / "out.txt", m_dir / "second");
            const testsupport::CharacterSet narrow(utf8 ? "C.UTF-8" : latin1Locale());
            EncodedFile file;
            ASSERT_TRUE(openChecked(file, input, kShippedPassword).succeeded());
            std::function<void()> change;
            if (c.change)
                change = [&] { c.change(input); };
            WatchingProgress progress(c.at, change);
            const Outcome saved =
                saveDecodedText(file, wxString::FromUTF8(m_dir / "out.txt"), progress);
            EXPECT_FALSE(saved.succeeded());
            EXPECT_EQ(saved.wasStopped(), !c.change);
            EXPECT_EQ(saved.message(), c.message);
            EXPECT_EQ(readFileBytes(m_dir / "out.txt"), "old content");
            if (c.secondName) {
                EXPECT_EQ(readFileBytes(m_dir / "second"), "old content");
            }
            EXPECT_EQ(temporaryFiles(m_dir), std::vector<std::string>());
        }
    }
}

// A file three times larger than the memory the process may map (an address-space limit set in a
// child process) decodes byte for byte: the pipeline holds a few pieces, never the file. The file
// is the header and last two blocks of a real one with zeros between (CBC's last block depends on
// the block before it only), checked against `openssl enc -d`.
TEST_F(FileWork, AFileLargerThanTheMemoryDecodes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no address-space limit fits";
#endif
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    const std::string real =
        testsupport::encodeWithOpenssl("tail of the text", "memory", m_dir.folder());
    std::ifstream status("/proc/self/status");
    std::uint64_t mappedKiB = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            mappedKiB = std::stoull(line.substr(7));
    ASSERT_GT(mappedKiB, 0u);
    const std::uint64_t limit = (mappedKiB << 10) + (std::uint64_t{96} << 20);
    const std::uint64_t size = (3 * limit) / 16 * 16 + 16;
    {
        std::ofstream file(m_dir / "big.enc", std::ios::binary);
        file.write(real.data(), 16);
    }
    fs::resize_file(m_dir / "big.enc", size - 32);
    {
        std::ofstream file(m_dir / "big.enc", std::ios::binary | std::ios::app);
        file.write(real.data() + real.size() - 32, 32);
    }

    const pid_t child = ::fork();
    if (child == 0) {
        rlimit memory{limit, limit};
        ::setrlimit(RLIMIT_AS, &memory);
        const bool saved =
            decodeAndSave(m_dir / "big.enc", m_dir / "big.txt", "memory").succeeded();
        ::_exit(saved ? 0 : 1);
    }
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    ASSERT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0)
        << "status " << childStatus;
    const std::string compare =
        "openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -pass pass:memory -in " +
        testsupport::shellQuote(m_dir / "big.enc") + " | cmp -s - " +
        testsupport::shellQuote(m_dir / "big.txt");
    EXPECT_EQ(std::system(compare.c_str()), 0) << "the decoded file differs from openssl's";
}

TEST_F(FileWork, AFailedSaveIsReportedAsTheOutputsAndKeepsTheOldFile)
{
    const std::string old = "old content that must survive";
    writeFileBytes(m_dir / "out.xml", old);
    writeFileBytes(m_dir / "in.enc", readFileBytes(testsupport::dataPath("good_ascii.xml.enc")));
    // A write limit of 16 bytes: the text does not fit.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const Outcome outcome = decodeAndSave(m_dir / "in.enc", m_dir / "out.xml");
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_TRUE(outcome.hasFailed());
    EXPECT_EQ(outcome.subject(), Outcome::Subject::output);
    EXPECT_EQ(outcome.message().rfind(
                  wxString::Format(messages::kSaveNoRoom, m_dir / "out.xml").utf8_string(), 0),
              0u)
        << outcome.message();
    EXPECT_EQ(readFileBytes(m_dir / "out.xml"), old);
    EXPECT_EQ(m_dir.entries(), (std::vector<std::string>{"in.enc", "out.xml"}));
}

TEST_F(FileWork, ReplacingKeepsPermissionsFollowsLinksAndLeavesNoTemporaryFile)
{
    writeFileBytes(m_dir / "old.xml", std::string(1000, 'o'));
    fs::permissions(m_dir / "old.xml", fs::perms(0640));
    fs::create_symlink("old.xml", m_dir / "link.xml");
    ASSERT_TRUE(replaceWith(m_dir / "link.xml", "new").succeeded());
    EXPECT_EQ(readFileBytes(m_dir / "old.xml"), "new");
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.xml"));
    EXPECT_EQ(fs::status(m_dir / "old.xml").permissions(), fs::perms(0640));

    const mode_t mask = ::umask(022);
    ASSERT_TRUE(replaceWith(m_dir / "new.xml", "fresh").succeeded());
    ::umask(mask);
    EXPECT_EQ(fs::status(m_dir / "new.xml").permissions(), fs::perms(0644));
    EXPECT_EQ(m_dir.entries(), (std::vector<std::string>{"link.xml", "new.xml", "old.xml"}));

    fs::create_directory(m_dir / "taken");
    const Outcome refused = replaceWith(m_dir / "taken", "data");
    EXPECT_EQ(refused.message(),
              wxString::Format(messages::kSaveNotRegular, m_dir / "taken").utf8_string());
    EXPECT_EQ(m_dir.entries(),
              (std::vector<std::string>{"link.xml", "new.xml", "old.xml", "taken"}));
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
    EXPECT_EQ(passwordBytes("Quietude"), "Quietude");
    EXPECT_EQ(passwordBytes(accented), "p\xc3\xa4ss");
}

// ---- Cases that need an unprivileged process (root ignores permissions) ----

// A file nobody may read, and a folder that takes no new file with a writable and a read-only file.
void prepareLockedFiles(const TempDir& dir)
{
    writeFileBytes(dir / "unreadable.enc", "Salted__12345678");
    fs::permissions(dir / "unreadable.enc", fs::perms::none);
    fs::create_directory(dir / "locked");
    writeFileBytes(dir / "locked/writable.xml", "old");
    writeFileBytes(dir / "locked/readonly.xml", "keep");
    fs::permissions(dir / "locked/writable.xml", fs::perms(0666));
    fs::permissions(dir / "locked/readonly.xml", fs::perms(0444));
    fs::permissions(dir / "locked", fs::perms(0555));
}

// Run by a process without root's privileges.
void checkLockedFiles(const fs::path& dir)
{
    ASSERT_NE(::geteuid(), 0u);
    EncodedFile input;
    EXPECT_EQ(openChecked(input, (dir / "unreadable.enc").string(), "").message(),
              messages::kCannotOpen);
    // A folder that takes no new file, with a writable target: written in place.
    const std::string writable = (dir / "locked" / "writable.xml").string();
    EXPECT_TRUE(replaceWith(writable, "replaced").succeeded());
    EXPECT_EQ(readFileBytes(writable), "replaced");
    // Neither a new file nor a writable target: nothing is created, and the failure is reported.
    EXPECT_EQ(replaceWith((dir / "locked" / "new.xml").string(), "text").subject(),
              Outcome::Subject::output);
    EXPECT_FALSE(fs::exists(dir / "locked" / "new.xml"));
    EXPECT_FALSE(replaceWith((dir / "locked" / "readonly.xml").string(), "text").message().empty());
    EXPECT_EQ(readFileBytes((dir / "locked" / "readonly.xml").string()), "keep");
}

TEST_F(FileWork, UnprivilegedCases)
{
    if (testsupport::isUnprivilegedChild()) {
        checkLockedFiles(std::getenv("NFD_LOCKED_FILES"));
        return;
    }
    prepareLockedFiles(m_dir);
    if (testsupport::needsUnprivilegedChild())
        testsupport::runCurrentTestUnprivileged({{"NFD_LOCKED_FILES", m_dir.folder()}});
    else
        checkLockedFiles(m_dir.path());
    fs::permissions(m_dir / "locked", fs::perms(0755));  // so that the folder can be removed
}

}  // namespace
