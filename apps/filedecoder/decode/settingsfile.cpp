#include "decode/settingsfile.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/strconv.h>
#include <wx/tokenzr.h>

namespace {

const char kSettingsFileName[] = "norvalent-file-decoder.conf";

bool isComment(const wxString& line)
{
    const wxString start = line.Strip(wxString::leading);
    return start.empty() || start[0] == '#' || start[0] == ';' || start[0] == '[';
}

}  // namespace

wxString settingsFilePath()
{
    const wxString candidates[] = {
        wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPathWithSep() + kSettingsFileName,
        wxString::FromUTF8(NFD_SYSCONFDIR) + wxFileName::GetPathSeparator() + kSettingsFileName,
    };
    for (const wxString& candidate : candidates) {
        if (wxFileExists(candidate))
            return candidate;
    }
    return wxString();
}

wxString settingValue(const wxString& settingsText, const wxString& name)
{
    wxStringTokenizer lines(settingsText, "\r\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken();
        if (isComment(line))
            continue;
        wxString value;
        const wxString key = line.BeforeFirst('=', &value);
        if (key.Strip(wxString::both) == name)
            return value;
    }
    return wxString();
}

wxString initialPassword(const wxString& settingsFile)
{
    if (settingsFile.empty())
        return wxString();
    wxLogNull quiet;  // no settings file is no error
    wxFFile file(settingsFile, "rb");
    wxString text;
    if (!file.IsOpened() || !file.ReadAll(&text, wxConvAuto()))
        return wxString();
    return settingValue(text, "InitialPassword");
}
