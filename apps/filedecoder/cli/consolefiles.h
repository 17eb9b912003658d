// Which file a path, a new file's place or a standard stream is, as text that the command line
// compares, as each system tells it.
#pragma once

#include "system/fileidentity.h"

#include <wx/string.h>

#include <string>

// A file's identity as the text that the functions below give.
inline std::string identityText(const FileIdentity& identity)
{
    return "file:" + std::to_string(identity.volume) + ":" + std::to_string(identity.index);
}

// The identity of the file that `path` names (following links), as text to compare; false where
// there is none.
bool fileIdentityText(const wxString& path, std::string* identity);

// Where a new file at `path` would be made, as text to compare with fileIdentityText's: the identity of
// the folder it would be made in, and its name there. A link that leads to nothing is followed as
// the system follows it when it makes the file (on POSIX). False where no folder would take it.
bool newFileIdentity(const wxString& path, std::string* identity);

// Whether standard input is the file that `path` names (following links), as in `-o x.enc - <
// x.enc`.
bool isStandardInput(const wxString& path);

// The identity of the regular file that standard input reads, or standard output writes, as
// fileIdentityText gives it; false where the stream is no regular file (a terminal, a pipe).
bool standardInputFileIdentity(std::string* identity);
bool standardOutputFileIdentity(std::string* identity);
