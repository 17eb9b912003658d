// One encoded input read piece by piece, in constant memory: a regular file, whose header and last
// blocks are checked before the rest is read (so a wrong password or a file that is not encoded is
// answered before anything is written), or a stream such as standard input, read once to its end.
#pragma once

#include "decoder.h"

#include <wx/file.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Takes each piece of plaintext; false to stop the decryption.
using PlaintextHandler = std::function<bool(const char* data, std::size_t size)>;

class EncodedInput {
public:
    // Opens the file at `path`, or takes standard input for "-".
    explicit EncodedInput(const wxString& path);
    ~EncodedInput();
    EncodedInput(const EncodedInput&) = delete;
    EncodedInput& operator=(const EncodedInput&) = delete;

    // Null once open, else messages::kFileMissing (nothing there, or a folder) or kCannotOpen.
    const char* openError() const { return m_openError; }
    // The input's length when known in advance (a regular file), else -1.
    std::int64_t length() const { return m_length; }
    // True when decrypt() can run again (a regular file).
    bool canDecryptAgain() const { return m_length >= 0; }

    // Reads the header and, when the length is known, the last two blocks; derives the key. Null
    // when decryption can start, else the message (kCannotRead, kNotEncoded, kWrongPassword, ...).
    const char* prepare(const std::string& password);

    // Decrypts the ciphertext into `handler`, piece by piece, reporting the input bytes read so
    // far to `progress`. False with the message in *error, or with a null *error when the handler
    // stopped.
    bool decrypt(const PlaintextHandler& handler, decoding::Progress& progress, const char** error);

private:
    bool readPiece(std::size_t offset, std::size_t wanted, std::size_t* got);

    wxFile m_file;
    bool m_standardInput;
    const char* m_openError = nullptr;
    std::int64_t m_length = -1;
    std::unique_ptr<decoding::Decryptor> m_decryptor;
    std::vector<unsigned char> m_buffer;  // a piece and the block held back after it
};
