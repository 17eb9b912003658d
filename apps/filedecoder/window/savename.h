// Where the decoded text of an encoded file is proposed to be saved.
#pragma once

#include <wx/string.h>

struct SaveLocation {
    wxString directory;
    wxString name;
};

// The folder is the path's text before its last "/" (none when the only "/" is the first character);
// the name is the rest with every ".enc" removed.
SaveLocation proposeSaveLocation(const wxString& path);
