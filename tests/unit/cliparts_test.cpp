// The command line's parts without its process: the options, each FILE's output and what refuses
// it, the password's line reader and the batch's order.
#include "cli/batch.h"
#include "cli/linereader.h"
#include "cli/options.h"
#include "cli/outputplan.h"
#include "cli/texts.h"
#include "test_support.h"
#include "toolkit_main.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

std::vector<wxString> words(std::initializer_list<const char*> list)
{
    std::vector<wxString> result;
    for (const char* word : list)
        result.emplace_back(word);
    return result;
}

TEST(CommandLine, UsableCommandLinesGiveTheirOptions)
{
    const ParsedCommandLine together = parseCommandLine(words({"-fvq", "a.enc"}));
    EXPECT_EQ(together.error, "");
    EXPECT_TRUE(together.options.force);
    EXPECT_TRUE(together.options.verbose);
    EXPECT_TRUE(together.options.quiet);
    EXPECT_EQ(together.options.files, words({"a.enc"}));

    for (const auto& arguments :
         {words({"-oout.txt", "a.enc"}), words({"-o", "out.txt", "a.enc"}),
          words({"--output=out.txt", "a.enc"}), words({"--output", "out.txt", "a.enc"})}) {
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        SCOPED_TRACE(arguments.front().utf8_string());
        EXPECT_EQ(parsed.error, "");
        EXPECT_TRUE(parsed.options.hasOutput);
        EXPECT_EQ(parsed.options.output, "out.txt");
    }

    const ParsedCommandLine ended = parseCommandLine(words({"--", "-f", "-"}));
    EXPECT_FALSE(ended.options.force);
    EXPECT_EQ(ended.options.files, words({"-f", "-"}));

    const ParsedCommandLine jobs =
        parseCommandLine(words({"-j", "3", "--password-env=SECRET", "a.enc"}));
    EXPECT_EQ(jobs.error, "");
    EXPECT_EQ(jobs.options.jobs, 3u);
    EXPECT_EQ(jobs.options.passwordSource, PasswordSource::environment);
    EXPECT_EQ(jobs.options.passwordArgument, "SECRET");
}

TEST(CommandLine, UnusableCommandLinesSayWhy)
{
    struct Case {
        std::vector<wxString> arguments;
        wxString error;
    };
    const Case cases[] = {
        {words({}), cli_texts::kNoFile},
        {words({"--bogus", "a.enc"}), wxString::Format(cli_texts::kUnknownOption, "--bogus")},
        {words({"a.enc", "-o"}), wxString::Format(cli_texts::kMissingValue, "-o")},
        {words({"-o", "x", "a.enc", "b.enc"}), cli_texts::kOutputForOneFile},
        {words({"-o", "x", "-d", ".", "a.enc"}), cli_texts::kOutputOrDirectory},
        {words({"-j", "0", "a.enc"}), wxString::Format(cli_texts::kBadJobs, "0")},
        {words({"--password-fd", "x", "a.enc"}), wxString::Format(cli_texts::kBadDescriptor, "x")},
        {words({"--password-file", "p", "--password-env", "V", "a.enc"}),
         cli_texts::kOnePasswordSource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.utf8_string());
        EXPECT_EQ(parseCommandLine(c.arguments).error, c.error);
    }
}

class OutputPlan : public testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }

    // The plan of the FILEs (in the test's folder) with the options.
    std::vector<FilePlan> plan(std::vector<wxString> arguments,
                               const std::vector<std::string>& files)
    {
        for (const std::string& file : files)
            arguments.push_back(wxString::FromUTF8(m_dir / file));
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        EXPECT_EQ(parsed.error, "");
        return planFiles(parsed.options);
    }
    wxString inFolder(const std::string& name)
    {
        return wxFileName(wxString::FromUTF8(m_dir / name)).GetFullPath();
    }

    TempDir m_dir;
};

TEST_F(OutputPlan, EachTextGoesBesideItsFileWithoutItsEnding)
{
    writeFileBytes(m_dir / "a.xml.enc", "x");
    fs::create_directory(m_dir / "out");
    const std::vector<FilePlan> beside = plan({}, {"a.xml.enc"});
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_EQ(beside[0].output.path, inFolder("a.xml"));
    EXPECT_EQ(beside[0].refusal, "");
    const std::vector<FilePlan> inDirectory =
        plan(words({"-d", (m_dir / "out").c_str()}), {"a.xml.enc"});
    EXPECT_EQ(inDirectory[0].output.path, inFolder("out/a.xml"));
    const std::vector<FilePlan> toStandardOutput = plan(words({"-o", "-"}), {"a.xml.enc"});
    EXPECT_TRUE(toStandardOutput[0].output.toStandardOutput);
}

TEST_F(OutputPlan, OutputsThatWouldOverwriteAnInputOrEachOtherAreRefused)
{
    writeFileBytes(m_dir / "plain.txt", "x");
    writeFileBytes(m_dir / "a.xml.enc", "x");
    writeFileBytes(m_dir / "a.xml", "x");
    fs::create_directory(m_dir / "sub");
    writeFileBytes(m_dir / "sub/a.xml.enc", "x");
    fs::create_directory(m_dir / "a.folder");

    EXPECT_EQ(plan({}, {"plain.txt"})[0].refusal, cli_texts::kNoEncodedEnding);
    EXPECT_EQ(plan(words({"-o", (m_dir / "a.xml.enc").c_str()}), {"a.xml.enc"})[0].refusal,
              cli_texts::kOutputIsInput);
    const std::vector<FilePlan> inputAndOutput = plan({}, {"a.xml.enc", "a.xml"});
    EXPECT_NE(inputAndOutput[0].refusal.Find("is also an input"), wxNOT_FOUND);
    const std::vector<FilePlan> twice =
        plan(words({"-d", m_dir.folder().c_str()}), {"a.xml.enc", "sub/a.xml.enc"});
    EXPECT_NE(twice[0].refusal.Find("also the output of another input"), wxNOT_FOUND);
    EXPECT_NE(twice[1].refusal.Find("also the output of another input"), wxNOT_FOUND);
    EXPECT_NE(plan(words({"-o", (m_dir / "a.folder").c_str()}), {"a.xml.enc"})[0].refusal.Find(
                  "is a folder"),
              wxNOT_FOUND);
}

// Reads from a string a character a call, and fails at `failAt` where it is given.
struct StringSource {
    std::string text;
    std::size_t at = 0;
    std::size_t failAt = std::string::npos;
    CharacterRead operator()(char* character)
    {
        if (at == failAt)
            return CharacterRead::failed;
        if (at == text.size())
            return CharacterRead::ended;
        *character = text[at++];
        return CharacterRead::got;
    }
};

TEST(LineReader, TakesTheFirstLineAndNothingAfterIt)
{
    struct Case {
        std::string input;
        LineRead result;
        std::string line;
        bool carriageReturn;
        std::size_t consumed;
    };
    const std::string longest(kLongestLine, 'p');
    const Case cases[] = {
        {"secret\nencoded data", LineRead::read, "secret", false, 7},
        {"secret\r\nmore", LineRead::read, "secret", true, 8},
        {"secret", LineRead::read, "secret", false, 6},
        {"secret\r", LineRead::read, "secret", true, 7},
        {"\nsecret", LineRead::read, "", false, 1},
        {"", LineRead::ended, "", false, 0},
        {longest + "\n", LineRead::read, longest, false, kLongestLine + 1},
        {longest + "\r\n", LineRead::read, longest, true, kLongestLine + 2},
        {longest + "p\n", LineRead::tooLong, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        StringSource source{c.input};
        std::string line;
        bool carriageReturn = false;
        const LineRead read = readFirstLine<char>(std::ref(source), &line, &carriageReturn);
        EXPECT_EQ(read, c.result);
        if (read != LineRead::read)
            continue;
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(carriageReturn, c.carriageReturn);
        EXPECT_EQ(source.at, c.consumed);
    }
    StringSource failing{"secret\n", 0, 3};
    std::string line;
    EXPECT_EQ(readFirstLine<char>(std::ref(failing), &line), LineRead::failed);
}

TEST(Batch, EveryItemIsDoneOnceAndFinishedInOrderOnTheCallingThread)
{
    for (unsigned threads : {1u, 4u}) {
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{57}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " items");
            std::vector<std::atomic<int>> done(count);
            std::vector<std::size_t> finished;
            const std::thread::id caller = std::this_thread::get_id();
            bool finishedElsewhere = false;
            runInOrder(
                count, threads, [&](std::size_t item) { ++done[item]; },
                [&](std::size_t item) {
                    EXPECT_EQ(done[item], 1);
                    finishedElsewhere |= std::this_thread::get_id() != caller;
                    finished.push_back(item);
                });
            std::vector<std::size_t> inOrder(count);
            for (std::size_t item = 0; item < count; ++item)
                inOrder[item] = item;
            EXPECT_EQ(finished, inOrder);
            EXPECT_FALSE(finishedElsewhere);
        }
    }
}

}  // namespace
