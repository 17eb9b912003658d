// Where the password comes from: never the command line, which every user can read.
#pragma once

#include "options.h"

#include <wx/string.h>

#include <string>

// The password's bytes from the source the options name: the first line of a file or a file
// descriptor, an environment variable, or else the terminal. False with the reason in *error when
// there is none.
bool obtainPassword(const Options& options, std::string* password, wxString* error);
