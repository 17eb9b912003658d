// Saving on Windows, where nothing may be lost or left behind at any moment: the temporary files'
// names while a save is open, nothing left after it, and the handler of Ctrl+C
// (removeUnfinishedFiles) coming at any moment of a commit. A file with a second name (a hard link)
// is rewritten in place through a staged copy; any other file is replaced by a temporary file.
#include "save/replace.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/msw/wrapwin.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

const std::string kOld = "old content\r\n";
const std::string kNew = "new content, longer than the old one\r\n";

enum class Way { inPlace, byMove };

// A target with old content; for an in-place rewrite it has a second name, "other name".
void makeTarget(const TempDir& folder, const std::string& name, const std::string& content, Way way)
{
    writeFileBytes(folder / name, content);
    if (way == Way::inPlace) {
        ASSERT_TRUE(
            ::CreateHardLinkA((folder / "other name").c_str(), (folder / name).c_str(), nullptr));
    }
}

// The folder's names other than the target's own names.
std::vector<std::string> othersThan(const TempDir& folder, const std::string& name)
{
    std::vector<std::string> others;
    for (const std::string& entry : folder.entries()) {
        if (entry != name && entry != "other name")
            others.push_back(entry);
    }
    return others;
}

std::string describe(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += " \"" + name + "\"";
    return text.empty() ? " nothing" : text;
}

// While a save is open, beside the target: the temporary file's name, as a pattern.
struct OpenSave {
    const char* what;
    Way way;
    std::string target;
    std::string temporary;
    // A folder right under the drive's root, so that the path of a name of 241 units (one too long
    // for a staged copy's name after it) stays within MAX_PATH. An absolute prefix takes TempDir's
    // folder out of the temporary folder.
    bool nearTheRoot = false;
};

const std::string kNearTheRoot =
    std::filesystem::temp_directory_path().root_path().generic_string() + "n";

class TemporaryNames : public testing::TestWithParam<OpenSave> {};

const std::string kLongName(241, 'n');

INSTANTIATE_TEST_SUITE_P(
    Saves, TemporaryNames,
    testing::Values(OpenSave{"StagedCopyAfterTheTarget", Way::inPlace, "report.txt",
                             R"(report\.txt\.nfd-new-[a-z0-9]{6})"},
                    OpenSave{"StagedCopyAloneWhereTheTargetsNameIsTooLong", Way::inPlace, kLongName,
                             R"(\.nfd-new-[a-z0-9]{6})", true},
                    OpenSave{"TemporaryFileOfAReplacement", Way::byMove, "report.txt",
                             R"(\.nfd-[a-z0-9]{6})"}),
    [](const testing::TestParamInfo<OpenSave>& row) { return std::string(row.param.what); });

TEST_P(TemporaryNames, AreThereWhileTheSaveIsOpenAndGoneAfterItsCommitOrAbandon)
{
    const OpenSave& save = GetParam();
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "abandoned");
        const TempDir folder(save.nearTheRoot ? kNearTheRoot : "nfd-test-");
        makeTarget(folder, save.target, kOld, save.way);
        FileReplacement replacement;
        const Outcome opened = replacement.open(wxString::FromUTF8(folder / save.target));
        ASSERT_TRUE(opened.succeeded()) << opened.message();
        ASSERT_TRUE(replacement.write(kNew.data(), kNew.size()).succeeded());
        const std::vector<std::string> during = othersThan(folder, save.target);
        ASSERT_EQ(during.size(), 1u) << "beside the target:" << describe(during);
        EXPECT_TRUE(std::regex_match(during[0], std::regex(save.temporary))) << during[0];
        if (committed)
            ASSERT_TRUE(replacement.commit().succeeded());
        else
            replacement.abandon();
        EXPECT_EQ(readFileBytes(folder / save.target), committed ? kNew : kOld);
        if (save.way == Way::inPlace) {
            EXPECT_EQ(readFileBytes(folder / "other name"), committed ? kNew : kOld);
        }
        EXPECT_TRUE(othersThan(folder, save.target).empty())
            << "left behind:" << describe(othersThan(folder, save.target));
    }
}

// What the program does on Ctrl+C, in a child process (this program again, with kCtrlCChild) that
// saves the content of the file `source` over `target`: the handler (removeUnfinishedFiles) runs
// `delay` milliseconds after another thread started the commit, or before the commit where there is
// no delay; then the system's default handling ends the process (ExitProcess), wherever its threads
// are.
const char kCtrlCChild[] = "--ctrl-c-child";

[[noreturn]] void saveAndCtrlC(const std::string& source, const std::string& target,
                               const std::string& delay)
{
    const std::string content = readFileBytes(source);
    FileReplacement replacement;
    if (!replacement.open(wxString::FromUTF8(target)).succeeded() ||
        !replacement.write(content.data(), content.size()).succeeded())
        ::ExitProcess(1);
    if (delay != "-") {
        std::thread([&replacement] { replacement.commit(); }).detach();
        ::Sleep(static_cast<DWORD>(std::stoul(delay)));
    }
    removeUnfinishedFiles();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Runs saveAndCtrlC in a child process; its exit status.
DWORD ctrlCInChild(const std::string& source, const std::string& target, const std::string& delay)
{
    wchar_t program[MAX_PATH];
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::string arguments =
        std::string(kCtrlCChild) + " \"" + source + "\" \"" + target + "\" " + delay;
    std::wstring commandLine =
        L"\"" + std::wstring(program) + L"\" " + std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &child))
        return ~DWORD{0};
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(child.hProcess, &status);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return status;
}

// Whenever Ctrl+C comes, the target holds the old content or the whole new one, under each of its
// names, and nothing is left beside it: the handler waits for a copy into place or a replacement
// under way, and removes the temporary file, the backup and the staged copy.
TEST(CtrlC, LeavesTheOldContentOrTheWholeNewOneAndNothingBeside)
{
    const std::string oldContent(std::size_t{6} << 20, 'o');
    const std::string newContent(std::size_t{9} << 20, 'n');
    const TempDir source;
    writeFileBytes(source / "new content", newContent);
    for (const Way way : {Way::inPlace, Way::byMove}) {
        // Before the commit, or so many milliseconds into it.
        for (const std::string delay : {"-", "0", "5", "20", "60"}) {
            SCOPED_TRACE(std::string(way == Way::inPlace ? "in place" : "by move") + ", Ctrl+C " +
                         (delay == "-" ? "before the commit" : delay + " ms into the commit"));
            const TempDir folder;
            makeTarget(folder, "report.txt", oldContent, way);
            EXPECT_EQ(ctrlCInChild(source / "new content", folder / "report.txt", delay),
                      static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
            const std::string after = readFileBytes(folder / "report.txt");
            EXPECT_TRUE(after == oldContent || after == newContent)
                << "neither the old content nor the new: " << after.size() << " bytes";
            if (way == Way::inPlace) {
                EXPECT_EQ(readFileBytes(folder / "other name"), after);
            }
            EXPECT_TRUE(othersThan(folder, "report.txt").empty())
                << "left behind:" << describe(othersThan(folder, "report.txt"));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int toolkitArguments = 1;
    const wxInitializer toolkit(toolkitArguments, argv);
    if (!toolkit.IsOk())
        return 1;
    if (argc == 5 && std::string(argv[1]) == kCtrlCChild)
        saveAndCtrlC(argv[2], argv[3], argv[4]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
