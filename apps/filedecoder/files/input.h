// Opening the encoded file, as each system allows it.
#pragma once

#include <wx/file.h>
#include <wx/string.h>

enum class InputOpening { opened, notAFile, failed };

// Opens `path` for reading without waiting on what it names (a FIFO put in its place must not
// block), and checks what was opened: only a regular file is kept open in `file`. A failure to open
// is reported through the toolkit's log, as its file class does.
InputOpening openRegularFile(const wxString& path, wxFile& file);
