// Base64 armour, as `openssl enc -a` writes it: decoded byte for byte through the pipeline that the
// window and the command line share, from files and from streams; damaged armour refused as a
// damaged file is; a file changed while it is read caught.
#include "base/filesettings.h"
#include "decode/armour.h"
#include "decode/encodedfile.h"
#include "decode/pipeline.h"
#include "messages.h"
#include "test_support.h"
#include "toolkit_main.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::kShippedPassword;
using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::WatchingProgress;
using testsupport::writeFileBytes;

namespace {

// Collects what the pipeline writes to standard output.
class StringSink : public ContentSink {
public:
    Outcome write(const char* data, std::size_t size) override
    {
        text.append(data, size);
        return Outcome::ok();
    }
    std::string text;
};

// Base64 armour of the plaintext made by `openssl enc -a` (one line with `oneLine`), in the
// program's own settings.
std::string armourWithOpenssl(const std::string& plaintext, const TempDir& scratch,
                              bool oneLine = false)
{
    writeFileBytes(scratch / "plain", plaintext);
    const std::string command = "openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -a " +
                                std::string(oneLine ? "-A " : "") +
                                "-pass pass:" + kShippedPassword + " -in " +
                                testsupport::shellQuote(scratch / "plain") + " -out " +
                                testsupport::shellQuote(scratch / "plain.enc");
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl enc failed: " + command);
    std::string armour = readFileBytes(scratch / "plain.enc");
    fs::remove(scratch / "plain");
    fs::remove(scratch / "plain.enc");
    return armour;
}

// The text with its lines joined and cut again every `columns` characters, LF ends.
std::string refolded(const std::string& armour, std::size_t columns)
{
    std::string characters;
    std::remove_copy(armour.begin(), armour.end(), std::back_inserter(characters), '\n');
    std::string folded;
    for (std::size_t at = 0; at < characters.size(); at += columns)
        folded += characters.substr(at, columns) + "\n";
    return folded;
}

class Armour : public testing::Test {
protected:
    void SetUp() override
    {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        wxLog::EnableLogging(false);
    }
    void TearDown() override { wxLog::EnableLogging(true); }

    // Opens as the command line does (streams too), then saves the text to a file, or writes it
    // to a sink as to standard output; the text, or the first failure's message.
    static std::string decoded(const std::string& path, bool toFile, const TempDir& dir,
                               const std::string& password = kShippedPassword)
    {
        EncodedFile input;
        testsupport::NoProgress progress;
        const Outcome opened =
            input.open(wxString::FromUTF8(path), Streams::accepted, password, progress);
        if (!opened.succeeded())
            return opened.message();
        if (!toFile) {
            StringSink sink;
            const Outcome written = writeDecodedText(input, sink, progress);
            return written.succeeded() ? sink.text : written.message();
        }
        const Outcome saved = saveDecodedText(input, wxString::FromUTF8(dir / "out"), progress);
        return saved.succeeded() ? readFileBytes(dir / "out") : saved.message();
    }

    TempDir m_dir;
};

// The files made by the real `openssl enc -a` (and -a -A), with LF ends, CR LF ends and without
// the final newline, decode to their plaintexts, saved and written alike.
TEST_F(Armour, FilesMadeByOpensslDecode)
{
    const std::string xml = readFileBytes(testsupport::dataPath("good_ascii.xml"));
    const struct {
        const char* file;
        std::string plaintext;
    } cases[] = {
        {"armour-lines-lf.xml.enc", xml},        {"armour-lines-crlf.xml.enc", xml},
        {"armour-lines-bare.xml.enc", xml},      {"armour-oneline-lf.xml.enc", xml},
        {"armour-oneline-crlf.xml.enc", xml},    {"armour-oneline-bare.xml.enc", xml},
        {"armour-empty.txt.enc", std::string()},
    };
    for (const auto& c : cases)
        for (const bool toFile : {true, false}) {
            SCOPED_TRACE(std::string(c.file) + (toFile ? " saved" : " written"));
            EXPECT_EQ(
                decoded(testsupport::dataPath(std::string("settings/") + c.file), toFile, m_dir),
                c.plaintext);
        }
}

// Every way in which the text may break the form is refused as a damaged file is, whatever the
// password: the check ends before a password is tried. Line lengths are free.
TEST_F(Armour, DamagedArmourIsRefusedAsADamagedFile)
{
    const std::string good =
        readFileBytes(testsupport::dataPath("settings/armour-lines-lf.xml.enc"));
    const std::string xml = readFileBytes(testsupport::dataPath("good_ascii.xml"));
    const std::size_t secondLine = good.find('\n') + 1;
    const auto replacedAt = [&](std::size_t at, const std::string& with) {
        std::string text = good;
        text.replace(at, 1, with);
        return text;
    };
    const auto insertedAt = [&](std::size_t at, const std::string& what) {
        std::string text = good;
        text.insert(at, what);
        return text;
    };
    std::string crlfTwice = good;
    for (std::size_t at = 0; (at = crlfTwice.find('\n', at)) != std::string::npos; at += 3)
        crlfTwice.replace(at, 1, "\r\r\n");
    const char* const wrong = messages::kWrongPassword;
    const struct {
        const char* name;
        std::string text;
        std::string result;
    } cases[] = {
        {"the damaged fixture",
         readFileBytes(testsupport::dataPath("settings/armour-damaged.xml.enc")), wrong},
        {"'=' in the middle", replacedAt(secondLine + 20, "="), wrong},
        {"'==' in the middle", replacedAt(secondLine + 20, "=="), wrong},
        {"a space inside a line", insertedAt(secondLine + 20, " "), wrong},
        {"a space before a line end", insertedAt(secondLine - 1, " "), wrong},
        {"a tab", insertedAt(secondLine, "\t"), wrong},
        {"a zero byte", insertedAt(secondLine, std::string(1, '\0')), wrong},
        {"a byte beyond ASCII", replacedAt(secondLine + 3, "\xc3"), wrong},
        {"a carriage return inside a line", insertedAt(secondLine + 20, "\r"), wrong},
        {"two carriage returns before a line feed", crlfTwice, wrong},
        {"a character cut out", good.substr(0, secondLine + 5) + good.substr(secondLine + 6),
         wrong},
        {"the last group cut", good.substr(0, good.size() - 2), wrong},
        {"a character after the padding", good + "A", wrong},
        {"a group after the padding", good + "QUJD\n", wrong},
        {"a space after the padding", good + " ", wrong},
        {"the start alone", armour::kStart, wrong},
        {"the start and a line end", std::string(armour::kStart) + "\n", wrong},
        // Armour that decodes to fewer bytes than a header is, as the binary form is.
        {"a header without its whole salt", "U2FsdGVkX19hYg==\n", messages::kNotEncoded},
        {"line ends after the padding", good + "\n\r\n\n", xml},
        {"empty lines between", insertedAt(secondLine, "\n\n"), xml},
        {"a group over two lines", insertedAt(secondLine + 2, "\n"), xml},
        {"lines of 76", refolded(good, 76), xml},
        {"lines of 13", refolded(good, 13), xml},
        {"one line of all", refolded(good, good.size()), xml},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(m_dir / "in.enc", c.text);
        EXPECT_EQ(decoded(m_dir / "in.enc", true, m_dir), c.result);
        EXPECT_EQ(decoded(m_dir / "in.enc", true, m_dir, "not the password"),
                  c.result == xml ? wrong : c.result);
    }
}

// Armour in other settings is recognised as the binary form is, and decodes once they are
// accepted; damaged armour fits no settings, the right password's included.
TEST_F(Armour, ArmourInOtherSettingsIsRecognised)
{
    const std::string xml = readFileBytes(testsupport::dataPath("good_ascii.xml"));
    FileSettings sha256;
    sha256.digest = Digest::sha256;
    const struct {
        const char* file;
        FileSettings use;
        std::optional<FileSettings> fitting;
    } cases[] = {
        {"armour-pbkdf2-sha256-aes-256-cbc.xml.enc", kOwnSettings, sha256},
        {"armour-damaged.xml.enc", kOwnSettings, std::nullopt},
        {"armour-lines-lf.xml.enc", sha256, kOwnSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EncodedFile input;
        input.useSettings(c.use);
        testsupport::NoProgress progress;
        const Outcome opened =
            input.open(wxString::FromUTF8(testsupport::dataPath(std::string("settings/") + c.file)),
                       Streams::refused, kShippedPassword, progress);
        EXPECT_EQ(opened.message(), messages::kWrongPassword);
        EXPECT_EQ(input.fittingSettings(), c.fitting);
        if (!c.fitting)
            continue;
        input.acceptFittingSettings();
        StringSink sink;
        ASSERT_TRUE(writeDecodedText(input, sink, progress).succeeded());
        EXPECT_EQ(sink.text, xml);
    }
}

// The decoded bytes do not depend on where the text is cut into pieces, nor does the judgement of
// its form.
TEST_F(Armour, TheTextMayBeCutAnywhere)
{
    const std::string good =
        readFileBytes(testsupport::dataPath("settings/armour-lines-crlf.xml.enc"));
    const std::string damaged =
        readFileBytes(testsupport::dataPath("settings/armour-damaged.xml.enc"));
    const auto scanned = [](const std::string& text, std::size_t cut, std::uint64_t* length,
                            std::string* end) {
        armour::Scan scan;
        for (std::size_t at = 0; at < text.size(); at += cut)
            if (!scan.add(reinterpret_cast<const unsigned char*>(text.data()) + at,
                          std::min(cut, text.size() - at)))
                return false;
        *length = scan.decodedLength();
        end->assign(reinterpret_cast<const char*>(scan.end()), scan.endLength());
        return scan.complete();
    };
    std::uint64_t wholeLength = 0;
    std::string wholeEnd;
    ASSERT_TRUE(scanned(good, good.size(), &wholeLength, &wholeEnd));
    for (std::size_t cut = 1; cut <= 70; ++cut) {
        SCOPED_TRACE(cut);
        std::uint64_t length = 0;
        std::string end;
        EXPECT_TRUE(scanned(good, cut, &length, &end));
        EXPECT_EQ(length, wholeLength);
        EXPECT_EQ(end, wholeEnd);
        EXPECT_FALSE(scanned(damaged, cut, &length, &end));
        EXPECT_FALSE(scanned(good + "=", cut, &length, &end));
        EXPECT_FALSE(scanned(good.substr(0, 70) + "\rA" + good.substr(70), cut, &length, &end));
    }
}

// Plaintexts around the pieces' edges, armoured by `openssl enc -a` and `-a -A`, decode byte for
// byte from a file and from a stream, with progress counted in the file's own bytes.
TEST_F(Armour, PlaintextsOfEveryLengthDecodeFromFilesAndStreams)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    constexpr std::size_t kPiece = 512 * 1024;
    for (const std::size_t size : {std::size_t{1}, std::size_t{15}, std::size_t{16}, kPiece - 1,
                                   3 * kPiece / 4 * 3 + 5, 3 * kPiece + 7}) {
        for (const bool oneLine : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (oneLine ? " in one line" : " in lines"));
            const std::string plaintext = testsupport::pseudoRandomBytes(size, 7);
            const std::string text = armourWithOpenssl(plaintext, m_dir, oneLine);
            writeFileBytes(m_dir / "in.enc", text);
            EncodedFile input;
            WatchingProgress checking;
            ASSERT_TRUE(input
                            .open(wxString::FromUTF8(m_dir / "in.enc"), Streams::refused,
                                  kShippedPassword, checking)
                            .succeeded());
            EXPECT_EQ(input.length(), text.size());
            EXPECT_EQ(checking.lastDone, text.size());
            EXPECT_EQ(checking.lastTotal, text.size());
            StringSink sink;
            WatchingProgress writing;
            ASSERT_TRUE(writeDecodedText(input, sink, writing).succeeded());
            EXPECT_TRUE(sink.text == plaintext);
            EXPECT_GE(writing.lastTotal, text.size());
            EXPECT_EQ(writing.lastTotal % text.size(), 0u);

            // The same text from a pipe, kept in a temporary file first.
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            std::thread writer([&] {
                for (std::size_t at = 0; at < text.size();) {
                    const ssize_t wrote = ::write(ends[1], text.data() + at, text.size() - at);
                    if (wrote <= 0)
                        break;
                    at += static_cast<std::size_t>(wrote);
                }
                ::close(ends[1]);
            });
            const std::string fromStream =
                decoded("/proc/self/fd/" + std::to_string(ends[0]), false, m_dir);
            writer.join();
            ::close(ends[0]);
            EXPECT_TRUE(fromStream == plaintext);
        }
    }
}

// A stream of damaged armour is refused as its file is; a stream that begins like the armour's
// start and then goes another way is no encoded file, and is answered without waiting for its end.
TEST_F(Armour, StreamsOfArmourAreCheckedAsFiles)
{
    const std::string damaged =
        readFileBytes(testsupport::dataPath("settings/armour-damaged.xml.enc"));
    const struct {
        const char* name;
        std::string sent;
        bool endsStream;
        const char* message;
    } cases[] = {
        {"damaged armour", damaged, true, messages::kWrongPassword},
        {"the start cut short by text", "U2FsdGVkY1xx", false, messages::kNotEncoded},
        {"the start alone", armour::kStart, true, messages::kWrongPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::write(ends[1], c.sent.data(), c.sent.size()),
                  static_cast<ssize_t>(c.sent.size()));
        if (c.endsStream)
            ::close(ends[1]);
        EXPECT_EQ(decoded("/proc/self/fd/" + std::to_string(ends[0]), false, m_dir), c.message);
        if (!c.endsStream)
            ::close(ends[1]);
        ::close(ends[0]);
    }
}

// Armour changed by another program while it is decoded, or between its check and its save,
// saves nothing and names the change; its reading through at open stops when asked.
TEST_F(Armour, ChangesWhileItIsReadAreCaught)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command";
    const std::string text = armourWithOpenssl(std::string(3 << 20, 'p'), m_dir);
    const std::string input = m_dir / "in.enc";
    const auto cutShort = [&] { fs::resize_file(input, 1 << 20); };
    const auto overwritten = [&] {
        testsupport::overwrite(input, 2 << 20, std::string(1 << 20, 'A'));
    };
    const auto damaged = [&] { testsupport::overwrite(input, 2 << 20, "*"); };
    const struct {
        const char* name;
        double at;  // of the save; below 0: between the check and the save
        std::function<void()> change;
    } cases[] = {
        {"cut short midway", 0.25, cutShort},
        {"overwritten midway", 0.25, overwritten},
        {"damaged midway", 0.25, damaged},
        {"overwritten after the last read", 1, overwritten},
        {"damaged before the save", -1, damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(input, text);
        testsupport::writtenLongAgo(input);
        writeFileBytes(m_dir / "out.txt", "old");
        EncodedFile file;
        testsupport::NoProgress none;
        ASSERT_TRUE(file.open(wxString::FromUTF8(input), Streams::refused, kShippedPassword, none)
                        .succeeded());
        if (c.at < 0)
            c.change();
        WatchingProgress progress =
            c.at < 0 ? WatchingProgress() : WatchingProgress(c.at, c.change);
        const Outcome saved =
            saveDecodedText(file, wxString::FromUTF8(m_dir / "out.txt"), progress);
        EXPECT_EQ(saved.message(), messages::kInputChanged);
        EXPECT_EQ(readFileBytes(m_dir / "out.txt"), "old");
    }

    writeFileBytes(input, text);
    EncodedFile file;
    WatchingProgress stopping(0.5);
    EXPECT_TRUE(file.open(wxString::FromUTF8(input), Streams::refused, kShippedPassword, stopping)
                    .wasStopped());
}

}  // namespace
