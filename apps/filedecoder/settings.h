// The program's settings file, norvalent-file-decoder.conf: beside the executable (a build tree, a
// Windows folder) or in the system's configuration folder (/etc on Linux). It holds what must not be
// built into the program, such as the password the password field starts with.
#pragma once

#include <wx/string.h>

// The first settings file found, or an empty string when there is none.
wxString settingsFilePath();

// The text the password field starts with: InitialPassword in the settings file, empty without one.
wxString initialPassword(const wxString& settingsFile);
