// The decode command's steps after the file is open and checked (encodedfile.h), free of dialogs
// and terminals so that the window, the command line, the tests and the benchmarks share them:
// decoding the text into the saved file, or into another sink.
#pragma once

#include "encodedfile.h"
#include "outcome.h"
#include "replace.h"

#include <wx/string.h>

// Decodes the file's text into the target, replacing it (FileReplacement) only once all of it is
// written; when stopped or failed, nothing changes. The text is the plaintext read in the narrow
// encoding and written in UTF-8, converted as it is decrypted, in one pass: in a UTF-8 narrow
// encoding the bytes unchanged; a plaintext that turns out to be no text in the narrow encoding is
// saved unchanged, and only then is it decrypted a second time. Progress counts the encoded bytes
// of each pass. Fails with the file's own failures (EncodedFile::decrypt), the replacement's, or
// messages::kSaveNoMemory.
Outcome saveDecodedText(EncodedFile& input, const wxString& target, Progress& progress);

// The same text into a sink that cannot start again (standard output): outside a UTF-8 narrow
// encoding a first pass checks that the plaintext is text, and a second one writes. A refusal of
// the sink is a failure about the output with no message of its own; running out of memory is
// messages::kNoMemoryToConvert.
Outcome writeDecodedText(EncodedFile& input, ContentSink& sink, Progress& progress);
