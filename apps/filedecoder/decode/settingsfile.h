// The settings file of both programs, norvalent-file-decoder.conf: beside the executable (a build
// tree, a Windows folder) or in the configuration folder of the prefix the programs were built for
// (/etc for a /usr installation). It holds what must not be built into the programs, such as the
// password the password field starts with.
//
// Format: one "Name=value" a line. The value is everything after the first "=" up to the end of the
// line, exactly as written: spaces, quotes, backslashes, "#" and ";" are part of it. Lines that start
// with "#" or ";" are comments; blank lines and "[section]" lines are ignored. UTF-8.
#pragma once

#include <wx/string.h>

// The first settings file found, or an empty string when there is none.
wxString settingsFilePath();

// The value of `name` in the settings text, or an empty string without one.
wxString settingValue(const wxString& settingsText, const wxString& name);

// The text the password field starts with: InitialPassword in the settings file, empty without one.
wxString initialPassword(const wxString& settingsFile);
