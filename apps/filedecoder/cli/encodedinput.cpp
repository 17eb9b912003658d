#include "encodedinput.h"

#include "messages.h"
#include "options.h"

#include <openssl/crypto.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cstring>

namespace {

using decoding::kBlockLength;
using decoding::kHeaderLength;
using decoding::kTailLength;

// Ciphertext read and decrypted at a time: large enough that the system calls cost little, small
// enough to stay in the cache while it is decrypted and written.
constexpr std::size_t kPieceLength = 512 * 1024;

// Reads until `size` bytes are in or the input ends; the count read, or -1 on a failed read.
std::int64_t readUpTo(wxFile& file, unsigned char* data, std::size_t size)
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

bool readExactly(wxFile& file, unsigned char* data, std::size_t size)
{
    return readUpTo(file, data, size) == static_cast<std::int64_t>(size);
}

// Decrypts the last block, which carries the padding, and hands over what it holds.
bool finishWith(decoding::BlockDecryption& blocks, const unsigned char* lastBlock,
                const PlaintextHandler& handler, const char** error)
{
    unsigned char last[kBlockLength];
    const int lastLength = blocks.finish(lastBlock, last);
    if (lastLength < 0)
        *error = messages::kWrongPassword;
    const bool handed = lastLength >= 0 && handler(reinterpret_cast<const char*>(last), static_cast<std::size_t>(lastLength));
    OPENSSL_cleanse(last, sizeof last);
    return handed;
}

}  // namespace

EncodedInput::EncodedInput(const wxString& path) : m_standardInput(path == kStandardStream)
{
    wxLogNull quiet;  // the messages are the program's own
    if (m_standardInput) {
        m_file.Attach(0);
    } else if (!m_file.Open(path, wxFile::read)) {
        m_openError = wxDirExists(path) || !wxFileName::Exists(path) ? messages::kFileMissing
                                                                       : messages::kCannotOpen;
        return;
    }
    switch (m_file.GetKind()) {
    case wxFILE_KIND_DISK:
        m_length = m_file.Length();
        break;
    case wxFILE_KIND_UNKNOWN:  // a folder, or a device read as a stream
        if (!m_standardInput && wxDirExists(path))
            m_openError = messages::kFileMissing;
        break;
    default:  // a pipe or a terminal: read once to its end
        break;
    }
}

EncodedInput::~EncodedInput()
{
    if (!m_buffer.empty())
        OPENSSL_cleanse(m_buffer.data(), m_buffer.size());
    if (m_standardInput)
        m_file.Detach();  // standard input stays open for the rest of the process
}

const char* EncodedInput::prepare(const std::string& password)
{
    unsigned char header[kHeaderLength];
    const std::int64_t headerRead = readUpTo(m_file, header, sizeof header);
    if (headerRead <= 0 || m_length == 0)
        return messages::kCannotRead;
    if (const char* notEncoded = decoding::checkHeader(header, static_cast<std::size_t>(headerRead)))
        return notEncoded;
    m_decryptor = std::make_unique<decoding::Decryptor>(header, password);
    if (m_decryptor->error() != nullptr)
        return m_decryptor->error();
    if (m_length < 0)
        return nullptr;  // a stream's end is known only when it comes

    const std::uint64_t ciphertextLength = static_cast<std::uint64_t>(m_length) - kHeaderLength;
    const std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(ciphertextLength, kTailLength));
    unsigned char tail[kTailLength] = {};
    if (m_file.Seek(m_length - static_cast<wxFileOffset>(tailLength)) == wxInvalidOffset ||
        !readExactly(m_file, tail, tailLength))
        return messages::kCannotRead;
    return m_decryptor->checkEnd(ciphertextLength, tail);
}

bool EncodedInput::readPiece(std::size_t offset, std::size_t wanted, std::size_t* got)
{
    const std::int64_t read = readUpTo(m_file, m_buffer.data() + offset, wanted);
    *got = read < 0 ? 0 : static_cast<std::size_t>(read);
    // A file must deliver the length it had when its end was checked.
    return read >= 0 && (m_length < 0 || *got == wanted);
}

bool EncodedInput::decrypt(const PlaintextHandler& handler, decoding::Progress& progress, const char** error)
{
    decoding::BlockDecryption blocks(*m_decryptor);
    *error = blocks.error();
    if (*error != nullptr)
        return false;
    if (m_length >= 0 && m_file.Seek(static_cast<wxFileOffset>(kHeaderLength)) == wxInvalidOffset) {
        *error = messages::kCannotRead;
        return false;
    }
    m_buffer.resize(kPieceLength + kBlockLength);
    std::uint64_t remaining = m_length < 0 ? UINT64_MAX : static_cast<std::uint64_t>(m_length) - kHeaderLength;
    std::uint64_t done = kHeaderLength;
    std::size_t held = 0;  // the last block read, kept back until the input's end shows it was the last
    for (;;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceLength, remaining));
        std::size_t got = 0;
        if (!readPiece(held, wanted, &got)) {
            *error = messages::kCannotRead;
            return false;
        }
        remaining -= got;
        done += got;
        const std::size_t available = held + got;
        const bool atEnd = m_length < 0 ? got < wanted : remaining == 0;
        if (atEnd && (available == 0 || available % kBlockLength != 0)) {
            *error = messages::kWrongPassword;  // a cut ciphertext
            return false;
        }
        const std::size_t body = available - kBlockLength;
        if (!blocks.update(m_buffer.data(), body)) {
            *error = messages::kWrongPassword;
            return false;
        }
        if (!handler(reinterpret_cast<const char*>(m_buffer.data()), body))
            return false;
        progress.advanced(done);
        if (atEnd)
            return finishWith(blocks, m_buffer.data() + body, handler, error);
        std::memcpy(m_buffer.data(), m_buffer.data() + body, kBlockLength);
        held = kBlockLength;
    }
}
