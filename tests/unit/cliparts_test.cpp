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
#include <wx/arrstr.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

// Checks the command line's parts on made-up input, down from the argument list to the batch
// runner. The settings tests send arguments through parseCommandLine and lay the parsed options
// over a settings file's values with decodingSettings, then check that what optionsToAdd suggests
// really leads to the fitting settings. The output tests parse in the same way but need real files
// and folders, which a temporary folder made for each test holds. The line reader and the batch
// need no options: one reads from a string that counts what was taken, the other runs callbacks
// that record where and in which order they were called. Parsed options are built from word lists
// without a program name in front.
std::vector<wxString> words(std::initializer_list<const char*> list)
{
    std::vector<wxString> result;
    for (const char* word : list)
        result.emplace_back(word);
    return result;
}

TEST(CommandLine, UsableCommandLinesGiveTheirOptions)
{
    // Short options without a value can share one dash, so "-fvq" has to set three flags. Verbose
    // and quiet given together are no error to the parser.
    const ParsedCommandLine together = parseCommandLine(words({"-fvq", "a.enc"}));
    EXPECT_EQ(together.error, "");
    EXPECT_TRUE(together.options.force);
    EXPECT_TRUE(together.options.verbose);
    EXPECT_TRUE(together.options.quiet);
    EXPECT_EQ(together.options.files, words({"a.enc"}));

    // The four spellings of one option with a value: attached to the short name, as the next word,
    // after an equals sign, and as the word after the long name. Each must leave "a.enc" as the
    // FILE and not take it for the value.
    for (const auto& arguments :
         {words({"-oout.txt", "a.enc"}), words({"-o", "out.txt", "a.enc"}),
          words({"--output=out.txt", "a.enc"}), words({"--output", "out.txt", "a.enc"})}) {
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        SCOPED_TRACE(arguments.front().utf8_string());
        EXPECT_EQ(parsed.error, "");
        EXPECT_TRUE(parsed.options.hasOutput);
        EXPECT_EQ(parsed.options.output, "out.txt");
    }

    // After "--" nothing is an option any more: "-f" becomes a FILE and leaves force unset, and
    // "-" is kept as a FILE too.
    const ParsedCommandLine ended = parseCommandLine(words({"--", "-f", "-"}));
    EXPECT_FALSE(ended.options.force);
    EXPECT_EQ(ended.options.files, words({"-f", "-"}));

    // Both ways of giving a value are mixed in one line. The password option fills two fields, the
    // kind of source and its argument, which here is the variable's name and not its content.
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
    // Each expected text names the option or value as it was typed, so the message must be built
    // from the argument itself. The rows without a placeholder are about options that clash, such
    // as -o with two FILEs, or about a FILE that is absent.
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

// ---- The files' settings ----

class SettingsOptions : public testing::Test {
protected:
    // The locale belongs to the whole process, so it is set before each test and does not depend
    // on what an earlier test left behind.
    void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }
};

// What the options say of the files' settings, compared whole.
struct GivenSettings {
    // An empty optional means that the option was not given, which differs from giving the default
    // value: only then may the settings file decide. The two flags need no such third state, since
    // leaving them out is the same as false.
    std::optional<Digest> digest;
    std::optional<unsigned> iterations;
    std::optional<Cipher> cipher;
    bool legacyKeyDerivation = false;
    bool detect = false;

    // Compares field by field, so a setting added to the struct must be added here and in givenIn
    // as well, or the tests would pass whatever its value.
    bool operator==(const GivenSettings& other) const
    {
        return digest == other.digest && iterations == other.iterations && cipher == other.cipher &&
               legacyKeyDerivation == other.legacyKeyDerivation && detect == other.detect;
    }
};

GivenSettings givenIn(const Options& options)
{
    // The values are matched to the fields by position. The two flags at the end have the same
    // type, so swapping them would still compile.
    return {options.digest, options.iterations, options.cipher, options.legacyKeyDerivation,
            options.detect};
}

TEST_F(SettingsOptions, EachOptionGivesItsSetting)
{
    constexpr std::nullopt_t none = std::nullopt;
    struct Case {
        std::vector<wxString> arguments;
        GivenSettings given;
    };
    // Digest and cipher names are accepted in either case, and a repeated option takes its last
    // value. 2147483647 is the largest iteration count accepted, and "010000" must be read as
    // decimal 10000, where an octal reading would give 4096. In the last row "--" turns "--md" and
    // "sha256" into FILEs, so no setting is given.
    const Case cases[] = {
        {words({"a.enc"}), {none, none, none, false, false}},
        {words({"--md", "sha256", "a.enc"}), {Digest::sha256, none, none, false, false}},
        {words({"--md=sha512", "a.enc"}), {Digest::sha512, none, none, false, false}},
        {words({"--md", "md5", "a.enc"}), {Digest::md5, none, none, false, false}},
        {words({"--md", "SHA1", "a.enc"}), {Digest::sha1, none, none, false, false}},
        {words({"--md", "sha1", "--md", "sha256", "a.enc"}),  // the last counts
         {Digest::sha256, none, none, false, false}},
        {words({"--iter", "100000", "a.enc"}), {none, 100000, none, false, false}},
        {words({"--iter=1", "a.enc"}), {none, 1, none, false, false}},
        {words({"--iter", "2147483647", "a.enc"}), {none, 2147483647, none, false, false}},
        {words({"--iter", "010000", "a.enc"}), {none, 10000, none, false, false}},
        {words({"--cipher", "aes-128-cbc", "a.enc"}),
         {none, none, Cipher::aes128cbc, false, false}},
        {words({"--cipher=AES-192-CBC", "a.enc"}), {none, none, Cipher::aes192cbc, false, false}},
        {words({"--cipher", "aes-256-cbc", "a.enc"}),
         {none, none, Cipher::aes256cbc, false, false}},
        {words({"--legacy-kdf", "a.enc"}), {none, none, none, true, false}},
        {words({"--detect", "a.enc"}), {none, none, none, false, true}},
        {words({"--legacy-kdf", "--md", "md5", "--cipher", "aes-128-cbc", "--detect", "a.enc"}),
         {Digest::md5, none, Cipher::aes128cbc, true, true}},
        {words({"--", "--md", "sha256"}), {none, none, none, false, false}},  // FILEs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front().utf8_string());
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        EXPECT_EQ(parsed.error, "");
        EXPECT_TRUE(givenIn(parsed.options) == c.given);
    }
}

TEST_F(SettingsOptions, ValuesThatAreNotKnownAreBadUsage)
{
    struct Case {
        std::vector<wxString> arguments;
        wxString error;
    };
    const auto badDigest = [](const char* value) {
        return wxString::Format(cli_texts::kBadDigest, value);
    };
    const auto badIterations = [](const char* value) {
        return wxString::Format(cli_texts::kBadIterations, value);
    };
    const auto badCipher = [](const char* value) {
        return wxString::Format(cli_texts::kBadCipher, value);
    };
    // The numbers lie just outside the range or would slip through a careless conversion:
    // 2147483648 is one more than the largest count, and 18446744073709551617 is 2^64 + 1, which
    // would wrap to a valid 1 in 64 bits. An empty value after "=" is a bad value, while a missing
    // next word is a missing value. A next word that starts with a dash, such as "-1", is still
    // taken as the value. --legacy-kdf and --iter exclude each other in either order.
    const Case cases[] = {
        {words({"--md", "sha3-256", "a.enc"}), badDigest("sha3-256")},
        {words({"--md", "sha-256", "a.enc"}), badDigest("sha-256")},
        {words({"--md", " sha256", "a.enc"}), badDigest(" sha256")},
        {words({"--md=", "a.enc"}), badDigest("")},
        {words({"--md", "sha384", "a.enc"}), badDigest("sha384")},
        {words({"a.enc", "--md"}), wxString::Format(cli_texts::kMissingValue, "--md")},
        {words({"--iter", "0", "a.enc"}), badIterations("0")},
        {words({"--iter", "-1", "a.enc"}), badIterations("-1")},
        {words({"--iter", "+5", "a.enc"}), badIterations("+5")},
        {words({"--iter", "1e5", "a.enc"}), badIterations("1e5")},
        {words({"--iter", "10 000", "a.enc"}), badIterations("10 000")},
        {words({"--iter", "2147483648", "a.enc"}), badIterations("2147483648")},
        {words({"--iter", "18446744073709551617", "a.enc"}), badIterations("18446744073709551617")},
        {words({"--iter=", "a.enc"}), badIterations("")},
        {words({"--cipher", "aes-256-gcm", "a.enc"}), badCipher("aes-256-gcm")},
        {words({"--cipher", "aes256", "a.enc"}), badCipher("aes256")},
        {words({"--cipher", "-aes-128-cbc", "a.enc"}), badCipher("-aes-128-cbc")},
        {words({"--legacy-kdf", "--iter", "5", "a.enc"}), cli_texts::kLegacyWithIterations},
        {words({"--iter=100000", "--legacy-kdf", "a.enc"}), cli_texts::kLegacyWithIterations},
        {words({"--legacy-kdf=yes", "a.enc"}),
         wxString::Format(cli_texts::kUnknownOption, "--legacy-kdf=yes")},
        {words({"--detect=yes", "a.enc"}),
         wxString::Format(cli_texts::kUnknownOption, "--detect=yes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.utf8_string());
        EXPECT_EQ(parseCommandLine(c.arguments).error, c.error);
    }
}

TEST_F(SettingsOptions, TheOptionsWinOverTheSettingsFile)
{
    // The row that puts "--md sha1" over these settings expects kOwnSettings, so the two differ in
    // the digest only.
    const FileSettings sha256{KeyDerivation::pbkdf2, Digest::sha256, kOwnIterations,
                              Cipher::aes256cbc};
    const FileSettings legacyMd5{KeyDerivation::legacy, Digest::md5, kOwnIterations,
                                 Cipher::aes128cbc};
    const FileSettings iter100000{KeyDerivation::pbkdf2, Digest::sha1, 100000, Cipher::aes256cbc};
    struct Case {
        std::vector<wxString> arguments;
        FileSettings inSettingsFile;
        FileSettings expected;
    };
    const Case cases[] = {
        {words({"a.enc"}), kOwnSettings, kOwnSettings},
        {words({"a.enc"}), legacyMd5, legacyMd5},
        {words({"--md", "sha256", "a.enc"}), kOwnSettings, sha256},
        {words({"--md", "sha1", "a.enc"}), sha256, kOwnSettings},
        {words({"--cipher", "aes-128-cbc", "--md", "md5", "--legacy-kdf", "a.enc"}), kOwnSettings,
         legacyMd5},
        {words({"--iter", "100000", "a.enc"}), kOwnSettings, iter100000},
        // -iter means -pbkdf2, over the settings file's legacy derivation; --legacy-kdf leaves
        // the file's iterations aside.
        {words({"--iter", "10000", "--md", "sha256", "--cipher", "aes-256-cbc", "a.enc"}),
         legacyMd5, sha256},
        {words({"--legacy-kdf", "--md", "md5", "--cipher", "aes-128-cbc", "a.enc"}), iter100000,
         legacyMd5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front().utf8_string());
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        // An assertion and not an expectation: the options of a refused command line would say
        // nothing about the settings, so the test ends here.
        ASSERT_EQ(parsed.error, "");
        const FileSettings settings = decodingSettings(parsed.options, c.inSettingsFile);
        // Comparing the commands first makes a mismatch readable, since the failure shows both as
        // text. The comparison after it covers the settings themselves.
        EXPECT_EQ(opensslCommand(settings), opensslCommand(c.expected));
        EXPECT_TRUE(settings == c.expected);
    }
}

// The arguments with the options that `toAdd` ("A B and leave out C D") names left out, and those
// it adds before the FILEs.
std::vector<wxString> mendedAsSaid(std::vector<wxString> arguments, const wxString& toAdd)
{
    // Cuts the suggestion in two. "--legacy-kdf --md md5 and leave out --iter 100000" gives
    // "--legacy-kdf --md md5" to add and "--iter 100000" to leave out; without the separator the
    // whole text is to be added and nothing is left out.
    const wxString separator = " and leave out ";
    const int at = toAdd.Find(separator);
    const wxString added = at == wxNOT_FOUND ? toAdd : toAdd.Left(static_cast<std::size_t>(at));
    const wxString leftOut = at == wxNOT_FOUND
                                 ? wxString()
                                 : toAdd.Mid(static_cast<std::size_t>(at) + separator.length());
    const wxArrayString leave = wxSplit(leftOut, ' ');
    for (std::size_t i = 0; i < leave.size(); ++i) {
        // --legacy-kdf stands alone, while the other options named here are followed by their
        // value and must be found and erased as a pair. Another option without a value would have
        // to be named here too, or the word after it would be taken for its value.
        const bool withValue = leave[i] != "--legacy-kdf";
        // Looks for the option and its value as neighbouring words, so only arguments written as
        // "--md sha512" can be matched, not "--md=sha512".
        auto found = std::search(arguments.begin(), arguments.end(), leave.begin() + i,
                                 leave.begin() + i + (withValue ? 2 : 1));
        if (found == arguments.end()) {
            // The function returns a value, so gtest's fatal assertions cannot be used here; the
            // failure is recorded and the arguments go back as they are.
            ADD_FAILURE() << leave[i] << " is not among the arguments";
            return arguments;
        }
        arguments.erase(found, found + (withValue ? 2 : 1));
        // Steps over the value, which was erased along with its option.
        i += withValue ? 1 : 0;
    }
    const wxArrayString add = wxSplit(added, ' ');
    // Added in front, so that they precede the FILEs and a possible "--". This relies on the
    // erasing above: the last of a repeated option counts, so with "--md sha256" in front of a
    // remaining "--md sha512" the old digest would still win.
    arguments.insert(arguments.begin(), add.begin(), add.end());
    return arguments;
}

TEST_F(SettingsOptions, TheOptionsToAddAreWhatDiffersFromTheSettingsTried)
{
    const auto pbkdf2 = [](Digest digest, Cipher cipher, unsigned iterations = kOwnIterations) {
        return FileSettings{KeyDerivation::pbkdf2, digest, iterations, cipher};
    };
    // The iteration count 1 is arbitrary, as the legacy derivation has no use for it. The
    // comparison with the mended command line's settings has to hold whatever count stands here.
    const auto legacy = [](Digest digest, Cipher cipher) {
        return FileSettings{KeyDerivation::legacy, digest, 1, cipher};
    };
    struct Case {
        std::vector<wxString> arguments;
        FileSettings inSettingsFile;
        FileSettings fitting;
        const char* toAdd;
    };
    // The suggestion names the cipher first, then the derivation (--iter or --legacy-kdf), then
    // the digest, and leaves out what already fits. To get from a legacy settings file to PBKDF2
    // it must say --iter 10000 although that is the program's own count, because --iter is what
    // switches the derivation. An option given with the right value stays, as "--md sha256" does
    // in the last row.
    const Case cases[] = {
        {words({"a.enc"}), kOwnSettings, pbkdf2(Digest::sha256, Cipher::aes128cbc),
         "--cipher aes-128-cbc --md sha256"},
        {words({"a.enc"}), kOwnSettings, pbkdf2(Digest::sha256, Cipher::aes256cbc), "--md sha256"},
        {words({"a.enc"}), kOwnSettings, pbkdf2(Digest::sha1, Cipher::aes192cbc),
         "--cipher aes-192-cbc"},
        {words({"a.enc"}), kOwnSettings, legacy(Digest::md5, Cipher::aes256cbc),
         "--legacy-kdf --md md5"},
        {words({"a.enc"}), kOwnSettings, legacy(Digest::sha1, Cipher::aes128cbc),
         "--cipher aes-128-cbc --legacy-kdf"},
        // What differs from the settings file's, not from the program's own.
        {words({"a.enc"}), pbkdf2(Digest::sha256, Cipher::aes256cbc),
         pbkdf2(Digest::sha1, Cipher::aes128cbc), "--cipher aes-128-cbc --md sha1"},
        {words({"a.enc"}), legacy(Digest::md5, Cipher::aes256cbc),
         pbkdf2(Digest::sha256, Cipher::aes256cbc), "--iter 10000 --md sha256"},
        {words({"a.enc"}), pbkdf2(Digest::sha1, Cipher::aes256cbc, 100000),
         pbkdf2(Digest::sha1, Cipher::aes256cbc), "--iter 10000"},
        // Options given that must go for them.
        {words({"--md", "sha512", "a.enc"}), kOwnSettings,
         pbkdf2(Digest::sha256, Cipher::aes256cbc), "--md sha256 and leave out --md sha512"},
        {words({"--cipher", "aes-192-cbc", "a.enc"}), kOwnSettings,
         pbkdf2(Digest::sha1, Cipher::aes128cbc),
         "--cipher aes-128-cbc and leave out --cipher aes-192-cbc"},
        {words({"--iter", "100000", "a.enc"}), kOwnSettings, legacy(Digest::md5, Cipher::aes256cbc),
         "--legacy-kdf --md md5 and leave out --iter 100000"},
        {words({"--iter", "100000", "a.enc"}), kOwnSettings,
         pbkdf2(Digest::sha256, Cipher::aes256cbc),
         "--iter 10000 --md sha256 and leave out --iter 100000"},
        {words({"--legacy-kdf", "--md", "md5", "a.enc"}), kOwnSettings,
         pbkdf2(Digest::sha256, Cipher::aes128cbc),
         "--cipher aes-128-cbc --iter 10000 --md sha256 and leave out --legacy-kdf --md md5"},
        {words({"--md", "sha256", "a.enc"}), kOwnSettings,
         legacy(Digest::sha256, Cipher::aes256cbc), "--legacy-kdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toAdd);
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        ASSERT_EQ(parsed.error, "");
        const FileSettings tried = decodingSettings(parsed.options, c.inSettingsFile);
        EXPECT_EQ(optionsToAdd(tried, c.fitting, parsed.options), c.toAdd);
        // The command line mended as said decodes the fitting settings.
        const std::vector<wxString> mended = mendedAsSaid(c.arguments, c.toAdd);
        // The expected wording alone would not show that the advice works, so it is followed: the
        // mended arguments are parsed again and laid over the same settings file.
        const ParsedCommandLine again = parseCommandLine(mended);
        ASSERT_EQ(again.error, "");
        EXPECT_TRUE(decodingSettings(again.options, c.inSettingsFile) == c.fitting);
    }
}

class OutputPlan : public testing::Test {
protected:
    // wxString reads plain char text in the locale's encoding, and the tests pass paths to it that
    // way.
    void SetUp() override { std::setlocale(LC_CTYPE, "C.UTF-8"); }

    // The plan of the FILEs (in the test's folder) with the options.
    std::vector<FilePlan> plan(std::vector<wxString> arguments,
                               const std::vector<std::string>& files)
    {
        // The FILEs go after the options, with their full paths, so that the plan does not depend
        // on the folder the test runs in.
        for (const std::string& file : files)
            arguments.push_back(wxString::FromUTF8(m_dir / file));
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        EXPECT_EQ(parsed.error, "");
        return planFiles(parsed.options);
    }
    wxString inFolder(const std::string& name)
    {
        // The expected path passes through wxFileName, so that it is put together by the toolkit's
        // own rules before it is compared as text.
        return wxFileName(wxString::FromUTF8(m_dir / name)).GetFullPath();
    }

    TempDir m_dir;
};

TEST_F(OutputPlan, EachTextGoesBesideItsFileWithoutItsEnding)
{
    // Two endings, of which only the last may go: "a.xml.enc" becomes "a.xml".
    writeFileBytes(m_dir / "a.xml.enc", "x");
    fs::create_directory(m_dir / "out");
    const std::vector<FilePlan> beside = plan({}, {"a.xml.enc"});
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_EQ(beside[0].output.path, inFolder("a.xml"));
    EXPECT_EQ(beside[0].refusal, "");
    // With -d only the FILE's name is kept, and its own folder is replaced by the given one.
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
    // The first FILE's output is a.xml, which is the second FILE. Decoding the first would destroy
    // the second before or while it is read, so the first is refused.
    const std::vector<FilePlan> inputAndOutput = plan({}, {"a.xml.enc", "a.xml"});
    EXPECT_NE(inputAndOutput[0].refusal.Find("is also an input"), wxNOT_FOUND);
    // Once their folders are replaced by the one of -d, both FILEs would be written to a.xml
    // there. Both are refused, not just the second, so the result does not depend on which comes
    // first.
    const std::vector<FilePlan> twice =
        plan(words({"-d", m_dir.folder().c_str()}), {"a.xml.enc", "sub/a.xml.enc"});
    EXPECT_NE(twice[0].refusal.Find("also the output of another input"), wxNOT_FOUND);
    EXPECT_NE(twice[1].refusal.Find("also the output of another input"), wxNOT_FOUND);
    // The refusals that name a path are checked by a part of their text only, since the temporary
    // folder's name differs from run to run.
    EXPECT_NE(plan(words({"-o", (m_dir / "a.folder").c_str()}), {"a.xml.enc"})[0].refusal.Find(
                  "is a folder"),
              wxNOT_FOUND);
}

// Reads from a string a character a call, and fails at `failAt` where it is given.
struct StringSource {
    std::string text;
    // The position doubles as the count of characters handed out, which the tests read afterwards
    // to see how far the reader went.
    std::size_t at = 0;
    // The default is a position that no text reaches, so a source fails only where a test asks for
    // it.
    std::size_t failAt = std::string::npos;
    CharacterRead operator()(char* character)
    {
        // Tested before the end, so that a failure can also be placed right after the last
        // character. The position does not move, so a further call would fail again.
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
    // "secret" and its newline make 7 characters consumed, which leaves "encoded data" for whoever
    // reads on from the same source. A carriage return before the line's end is dropped from the
    // line but reported, and it does not count towards the longest line, hence kLongestLine + 2.
    // An empty line is a line that was read, while an empty input has ended.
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
        // Passed by reference, because a copied source would advance on its own and leave
        // source.at at 0 here.
        const LineRead read = readFirstLine<char>(std::ref(source), &line, &carriageReturn);
        EXPECT_EQ(read, c.result);
        // Without a line the other results are not compared, so the last columns of the rows for
        // ended and tooLong are mere fillers.
        if (read != LineRead::read)
            continue;
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(carriageReturn, c.carriageReturn);
        EXPECT_EQ(source.at, c.consumed);
    }
    // Starts at 0 and fails at 3: "sec" is handed out before the failure, and these characters
    // must not pass for a short password. The carriage return's flag is optional and left out
    // here.
    StringSource failing{"secret\n", 0, 3};
    std::string line;
    EXPECT_EQ(readFirstLine<char>(std::ref(failing), &line), LineRead::failed);
}

TEST(Batch, EveryItemIsDoneOnceAndFinishedInOrderOnTheCallingThread)
{
    // One thread and several, each with no items, with fewer items than threads and with many
    // more, so that workers without work and a queue longer than the workers both occur.
    for (unsigned threads : {1u, 4u}) {
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{57}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " items");
            // Atomic, because the first callback may run on several threads at once.
            std::vector<std::atomic<int>> done(count);
            std::vector<std::size_t> finished;
            const std::thread::id caller = std::this_thread::get_id();
            bool finishedElsewhere = false;
            runInOrder(
                count, threads, [&](std::size_t item) { ++done[item]; },
                [&](std::size_t item) {
                    // Shows that an item's work is over, and was done once, by the time the item
                    // is finished.
                    EXPECT_EQ(done[item], 1);
                    // Keeps the fact that any one call came from another thread. This flag and the
                    // list below are plain variables because the finishing calls are expected on
                    // the calling thread alone.
                    finishedElsewhere |= std::this_thread::get_id() != caller;
                    finished.push_back(item);
                });
            std::vector<std::size_t> inOrder(count);
            for (std::size_t item = 0; item < count; ++item)
                inOrder[item] = item;
            // Comparing the whole list finds a wrong order as well as an item finished twice or
            // not at all; with no items both lists are empty.
            EXPECT_EQ(finished, inOrder);
            EXPECT_FALSE(finishedElsewhere);
        }
    }
}

}  // namespace
