// The decode command's steps after the file is open and checked (encodedfile.h), free of dialogs
// and terminals so that the window, the command line, the tests and the benchmarks share them:
// turning the typed password into bytes, proposing where to save, and decoding the text into the
// saved file or another sink.
#pragma once

#include "encodedfile.h"
#include "outcome.h"
#include "replace.h"

#include <wx/string.h>

#include <chrono>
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

// Decodes the file's text into the target, replacing it (replaceFile) only once all of it is
// written; when stopped or failed, nothing changes. The text is the plaintext read in the narrow
// encoding and written in UTF-8: in a UTF-8 narrow encoding the bytes unchanged; otherwise converted
// a line at a time, after a first pass that checks that it is text there and counts its length (a
// plaintext that is no text is saved unchanged). Progress counts the encoded bytes of each pass.
// Fails with the file's own failures (EncodedFile::decrypt) or the replacement's.
Outcome saveDecodedText(EncodedFile& input, const wxString& target, Progress& progress);

// The same text into a sink (standard output). A refusal of the sink is a failure about the output
// with no message of its own.
Outcome writeDecodedText(EncodedFile& input, ContentSink& sink, Progress& progress);

// How long work runs before its progress shows: `usual`, or NFD_PROGRESS_AFTER_MS milliseconds
// where that is set (for the tests).
std::chrono::milliseconds progressDelay(std::chrono::milliseconds usual);
