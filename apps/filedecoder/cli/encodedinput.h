// One encoded input, decrypted piece by piece in constant memory. Its header and last two blocks are
// checked before the rest is read, so a wrong password or a file that is not encoded is answered
// before anything is written. A stream (standard input, a pipe) is first kept in an anonymous
// temporary file, which makes it a file like the others: its end known before any output starts,
// and readable again.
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

    // Keeps a stream in a temporary file (reporting its bytes to `progress`), reads the header and
    // the last two blocks, and derives the key. Null when decryption can start, else the message
    // (messages.h's kCannotRead, kNotEncoded, kWrongPassword, ...; cli_texts::kCannotKeepStream).
    const char* prepare(const std::string& password, decoding::Progress& progress);

    // After prepare(): the encoded input's length, and the plaintext's.
    std::uint64_t length() const { return m_length; }
    std::uint64_t plaintextLength() const { return m_plaintextLength; }

    // Decrypts the ciphertext into `handler`, piece by piece, reporting the input bytes read so
    // far to `progress`; can run again. False with the message in *error, or with a null *error
    // when the handler stopped.
    bool decrypt(const PlaintextHandler& handler, decoding::Progress& progress, const char** error);

private:
    const char* keepStream(decoding::Progress& progress);
    const char* checkEnd();

    wxFile m_file;
    wxFile m_kept;      // a stream's bytes
    wxFile* m_reading;  // m_file, or m_kept for a stream
    bool m_standardInput;
    bool m_stream = false;
    const char* m_openError = nullptr;
    std::uint64_t m_length = 0;
    std::uint64_t m_plaintextLength = 0;
    std::unique_ptr<decoding::Decryptor> m_decryptor;
    std::vector<unsigned char> m_buffer;
};
