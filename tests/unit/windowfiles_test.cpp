// What the window reads and proposes of files, without the window: the proposed save location and
// the settings file.
#include "window/savename.h"
#include "decode/settingsfile.h"
#include "test_support.h"
#include "toolkit_main.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <string>
#include <utility>
#include <vector>

using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

class WindowFiles : public testing::Test {
protected:
    TempDir m_dir;
};

// ---- Proposed save location ----

TEST(ProposedSaveLocation, FolderBeforeTheLastSlashNameWithoutEnc)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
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
        EXPECT_EQ(initialPassword(m_dir / "settings.conf").utf8_string(), expected);
    }
    EXPECT_EQ(initialPassword(m_dir / "missing.conf"), "");
    EXPECT_EQ(initialPassword(wxEmptyString), "");
}

TEST_F(WindowFiles, TheShippedSettingsFileIsFoundBesideTheProgram)
{
    // The build places the shipped file beside every program, as the installation does.
    const wxString found = settingsFilePath();
    EXPECT_EQ(wxFileName(found).GetFullName(), "norvalent-file-decoder.conf");
    EXPECT_EQ(initialPassword(found), testsupport::kShippedPassword);
}

}  // namespace
