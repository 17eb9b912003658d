// File names and messages as the bytes that the standard streams carry, as each system gives them.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

// The program's arguments after its name. File names are bytes: on POSIX each argument is taken as
// the system gave it, through a conversion that gives back exactly those bytes when the file is
// opened (UTF-8 where that is the narrow encoding, with bytes that are no UTF-8 kept as they are;
// else the narrow encoding). On Windows, the wide command line as the toolkit read it.
std::vector<wxString> programArguments(int argc, char** argv);

// A file's name as the bytes to show on standard error (as it was given, on POSIX; UTF-8 on
// Windows).
std::string nameBytes(const wxString& name);

// A message as the bytes to show on standard error: on POSIX its text in the system's narrow
// encoding, the names in it as they were given, whatever the encoding; on Windows all in UTF-8.
std::string messageBytes(const wxString& message);
