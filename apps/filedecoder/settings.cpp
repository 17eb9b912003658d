#include "settings.h"

#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/wfstream.h>

namespace {

const char kSettingsFileName[] = "norvalent-file-decoder.conf";

}  // namespace

wxString settingsFilePath()
{
    const wxStandardPathsBase& paths = wxStandardPaths::Get();
    const wxString candidates[] = {
        wxFileName(paths.GetExecutablePath()).GetPathWithSep() + kSettingsFileName,
        paths.GetConfigDir() + wxFileName::GetPathSeparator() + kSettingsFileName,
    };
    for (const wxString& candidate : candidates) {
        if (wxFileExists(candidate))
            return candidate;
    }
    return wxString();
}

wxString initialPassword(const wxString& settingsFile)
{
    if (settingsFile.empty())
        return wxString();
    wxFileInputStream stream(settingsFile);
    if (!stream.IsOk())
        return wxString();
    wxFileConfig settings(stream);
    settings.SetExpandEnvVars(false);  // a "$" in a password is a "$"
    return settings.Read("InitialPassword", wxString());
}
