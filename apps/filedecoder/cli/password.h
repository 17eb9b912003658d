// Where the password comes from: never the command line, which every user can read.
#pragma once

#include "cli/options.h"
#include "base/secret.h"

#include <wx/string.h>

enum class PasswordRead { obtained, noTerminal, failed };

// The password's bytes from the source the options name: the first line (readFirstLine) of a file,
// a file descriptor or the terminal, or an environment variable. Without a password option and
// without a terminal, noTerminal; when the source fails, or the terminal's input ends before a line
// (Ctrl+D), failed. Either way the reason goes to *error and *password is empty. Where the line of
// a file or a descriptor ended in "\r\n", *withCarriageReturn is the password with its "\r" (as
// `openssl enc -pass file:` reads it), else empty.
PasswordRead obtainPassword(const Options& options, Secret* password, wxString* error,
                            Secret* withCarriageReturn);
