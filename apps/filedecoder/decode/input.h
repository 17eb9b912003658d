// Opening the encoded file, as each system allows it.
#pragma once

#include "system/fileidentity.h"
#include "base/outcome.h"

#include <wx/file.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>

enum class InputKind { regularFile, stream };

// Opens `path` for reading and checks what was opened, which stays open in `file`: a regular file,
// or where streams are accepted a pipe, a terminal or a device too (*kind tells which). Where streams are
// not accepted, opening never waits on what the path names (a FIFO put in its place must not block). Failures:
// messages::kFileMissing (nothing there, a folder, or a stream where none is accepted) and
// kCannotOpen, which is also reported through the toolkit's log with the system's reason, as its
// file class does.
// What may be opened besides a regular file.
enum class Streams { refused, accepted };
Outcome openInput(const wxString& path, Streams streams, wxFile& file, InputKind* kind);

// What an open file is and the state it is in: which file it is, its length, and the times of its last write and its last change of any kind, to the finest step the
// system keeps. Two states differ when the file was written to, cut, grown or replaced in between.
struct InputState {
    FileIdentity identity;
    std::uint64_t length = 0;
    std::int64_t written = 0;
    std::int64_t changed = 0;

    bool operator==(const InputState& other) const
    {
        return identity == other.identity && length == other.length && written == other.written &&
               changed == other.changed;
    }
    bool operator!=(const InputState& other) const { return !(*this == other); }
};

// The state of the open file; false when the system cannot tell.
bool readInputState(const wxFile& file, InputState* state);

// Reads until `size` bytes are in or the file ends; the count read, or -1 on a failed read.
inline std::int64_t readUpTo(wxFile& file, unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = file.Read(data + done, size - done);
        if (got == wxInvalidOffset)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}
