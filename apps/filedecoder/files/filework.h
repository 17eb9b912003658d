// The decode command's file steps, free of dialogs so that tests and benchmarks can call them:
// turning the typed password into bytes, proposing where to save, and saving the decoded text
// (reading and decoding the file: encodedfile.h).
#pragma once

#include "decoder.h"
#include "encodedfile.h"

#include <wx/string.h>

#include <string>

class wxMBConv;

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

// The text read in `narrow`, in UTF-8. False when it is not valid text in `narrow`. Throws
// std::bad_alloc when memory runs out.
bool narrowToUtf8(const char* text, std::size_t size, const wxMBConv& narrow, std::string* utf8);

// Saves the text, read in `narrow`, in UTF-8, converted a piece at a time (pieces end at a line end);
// a text that is not valid in `narrow` is saved byte for byte. As saveDecodedText otherwise.
bool saveNarrowText(const wxString& target, const std::string& plaintext, const wxMBConv& narrow,
                    WorkProgress* progress = nullptr);

// Saves the plaintext, read as text in the narrow encoding, in UTF-8; a plaintext that is not
// valid text there is saved byte for byte. The text is converted and written in pieces, so that
// memory stays bounded and `progress` (may be null) can follow and stop it. The target is replaced
// only once the whole content is written (see replaceFileContent); when stopped, nothing changes.
// Failures are reported through the toolkit's log.
bool saveDecodedText(const wxString& target, const std::string& plaintext,
                     WorkProgress* progress = nullptr);

// Replaces the target's content with the bytes (see replaceFile in replace.h): the system resolves
// the target, links included; only a regular or a missing file is saved to; owner, group, mode,
// extended attributes and hard links are kept; on failure the old content stays as it was and no
// temporary file is left.
bool replaceFileContent(const wxString& target, const char* data, std::size_t size);
