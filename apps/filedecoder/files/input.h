// Opening the encoded file, as each system allows it.
#pragma once

#include "outcome.h"

#include <wx/file.h>
#include <wx/string.h>

enum class InputKind { regularFile, stream };

// Opens `path` for reading and checks what was opened, which stays open in `file`: a regular file,
// or where `acceptStreams` a pipe, a terminal or a device too (*kind tells which). Where streams are
// not accepted, opening never waits on what the path names (a FIFO put in its place must not block). Failures:
// messages::kFileMissing (nothing there, a folder, or a stream where none is accepted) and
// kCannotOpen, which is also reported through the toolkit's log with the system's reason, as its
// file class does.
Outcome openInput(const wxString& path, bool acceptStreams, wxFile& file, InputKind* kind);
