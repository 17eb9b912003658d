// The decode command's file steps, free of dialogs so that tests and benchmarks can call them:
// reading the encoded file, turning the typed password into bytes, proposing where to save, and
// saving the decoded text.
#pragma once

#include "decoder.h"

#include <wx/string.h>

#include <string>

class wxMBConv;

struct EncodedFile {
    wxString error;  // the message to show; empty when the content was read
    ByteBuffer content;
};

// Reads the whole file. Failures (messages.h): kFileMissing (nothing there, or a folder),
// kCannotOpen, kCannotRead (empty, a failed or short read, a length that cannot be determined, or
// too large to hold in memory).
EncodedFile readEncodedFile(const wxString& path);

// The password's bytes in the narrow encoding, or its UTF-8 bytes where the narrow encoding cannot
// represent it.
std::string passwordBytes(const wxString& password);

struct SaveLocation {
    wxString directory;
    wxString name;
};

// The folder is the path's text before its last "/" (none when the only "/" is the first character);
// the name is the rest with every ".enc" removed.
SaveLocation proposeSaveLocation(const wxString& path);

// The plaintext read as text in `narrow`, in UTF-8. False when it is not valid text in `narrow`.
bool narrowToUtf8(const std::string& plaintext, const wxMBConv& narrow, std::string* utf8);

// Saves the plaintext, read as text in the narrow encoding, in UTF-8; a plaintext that is not
// valid text there is saved byte for byte. The target is replaced only once the whole content is
// written (see replaceFileContent). Failures are reported through the toolkit's log.
bool saveDecodedText(const wxString& target, const std::string& plaintext);

// Replaces the target's content with the bytes (see replaceFile in replace.h): the system resolves
// the target, links included; only a regular or a missing file is saved to; owner, group, mode,
// extended attributes and hard links are kept; on failure the old content stays as it was and no
// temporary file is left.
bool replaceFileContent(const wxString& target, const char* data, std::size_t size);
