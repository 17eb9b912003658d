// Reading and decoding the encoded file for the decode command, with progress and a way to stop.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>

// How far a long piece of work got, and whether to go on. Called on the thread doing the work.
class WorkProgress {
public:
    virtual ~WorkProgress() = default;
    // `done` of `total` units; returns false to stop the work.
    virtual bool advanced(std::uint64_t done, std::uint64_t total) = 0;
};

// The outcome of decoding a file. The plaintext is wiped when the outcome goes.
struct DecodedFile {
    DecodedFile() = default;
    DecodedFile(DecodedFile&&) = default;
    DecodedFile& operator=(DecodedFile&&) = default;
    ~DecodedFile();

    wxString error;        // the message to show; empty on success and when stopped
    bool stopped = false;  // the progress asked to stop; nothing to show
    std::string plaintext;
};

// Decodes the file at `path` with the password bytes. What the header or the file's last two blocks
// decide ("This file is not encoded.", "Wrong password.") is answered before the rest is read; the
// file is then read once into one buffer, which the plaintext reuses. Failures: messages.h's
// kFileMissing (nothing there, a folder, or anything but a regular file), kCannotOpen, kCannotRead
// (empty, a failed or short read, or too large to hold in memory), and the decoder's messages.
// `progress` (may be null) counts the file's bytes twice: read, then decrypted.
DecodedFile decodeEncodedFile(const wxString& path, const std::string& password, WorkProgress* progress);
