// The decode command's steps after the file is open and checked (encodedfile.h), free of dialogs
// and terminals so that the window, the command line, the tests and the benchmarks share them:
// decoding the text into the saved file, or into another sink.
#pragma once

#include "decode/encodedfile.h"
#include "base/outcome.h"
#include "save/replace.h"

#include <wx/string.h>

// Decodes the file's text into the target, replacing it (FileReplacement) only once all of it is
// written; when stopped or failed, nothing changes. The text is what savedtext.h makes of the
// plaintext, chosen as it is decrypted, in one pass: an XML document that declares an encoding
// read in it; else in a UTF-8 narrow encoding, or for a plaintext of a known file type, the bytes
// unchanged; elsewhere text in the narrow encoding converted to UTF-8, and what is no such text (or
// is UTF-8 already) unchanged. Where a later byte overturns that choice, the file is decrypted again
// from its start in the form it calls for (four passes at most). Progress counts the encoded bytes
// of each pass. Fails with the file's own failures (PlaintextReader), the
// replacement's, or out of memory (messages::kSaveNoMemory).
Outcome saveDecodedText(EncodedFile& input, const wxString& target, Progress& progress);

// The same text into a sink that cannot start again (standard output): passes that keep nothing
// make the choice first (ending as soon as nothing can change it), and a last one writes. Fails with the file's own
// failures, the sink's refusal (which says why itself), or out of memory
// (messages::kNoMemoryToConvert).
Outcome writeDecodedText(EncodedFile& input, ContentSink& sink, Progress& progress);
