#include "encodedinput.h"

#include "messages.h"
#include "options.h"
#include "spool.h"
#include "texts.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>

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

bool readExactly(wxFile& file, std::uint64_t offset, unsigned char* data, std::size_t size)
{
    return file.Seek(static_cast<wxFileOffset>(offset)) != wxInvalidOffset &&
           readUpTo(file, data, size) == static_cast<std::int64_t>(size);
}

bool writeAll(wxFile& file, const unsigned char* data, std::size_t size)
{
    return file.Write(data, size) == size;
}

}  // namespace

EncodedInput::EncodedInput(const wxString& path)
    : m_reading(&m_file), m_standardInput(path == kStandardStream)
{
    wxLogNull quiet;  // the messages are the program's own
    if (m_standardInput) {
        m_file.Attach(0);
    } else if (!m_file.Open(path, wxFile::read)) {
        m_openError = wxDirExists(path) || !wxFileName::Exists(path) ? messages::kFileMissing
                                                                     : messages::kCannotOpen;
        return;
    }
    const wxFileKind kind = m_file.GetKind();
    if (kind == wxFILE_KIND_UNKNOWN && !m_standardInput && wxDirExists(path))
        m_openError = messages::kFileMissing;
    m_stream = kind != wxFILE_KIND_DISK;  // a pipe, a terminal or a device: read once to its end
}

EncodedInput::~EncodedInput()
{
    decoding::wipeMemory(m_buffer.data(), m_buffer.size());
    if (m_standardInput)
        m_file.Detach();  // standard input stays open for the rest of the process
}

const char* EncodedInput::keepStream(decoding::Progress& progress)
{
    wxLogNull quiet;
    const int fd = openAnonymousTemporaryFile();
    if (fd < 0)
        return cli_texts::kCannotKeepStream;
    m_kept.Attach(fd);
    m_reading = &m_kept;
    for (;;) {
        const std::int64_t got = readUpTo(m_file, m_buffer.data(), m_buffer.size());
        if (got < 0)
            return messages::kCannotRead;
        if (got == 0)
            return nullptr;
        // A stream that is not encoded is answered from its first bytes, without keeping the rest.
        const char* notEncoded =
            m_length == 0 ? decoding::checkHeader(m_buffer.data(), static_cast<std::size_t>(got))
                          : nullptr;
        if (notEncoded != nullptr)
            return notEncoded;
        if (!writeAll(m_kept, m_buffer.data(), static_cast<std::size_t>(got)))
            return cli_texts::kCannotKeepStream;
        m_length += static_cast<std::uint64_t>(got);
        progress.advanced(m_length);
    }
}

const char* EncodedInput::prepare(const std::string& password, decoding::Progress& progress)
{
    m_buffer.resize(kPieceLength);
    if (m_stream) {
        if (const char* failure = keepStream(progress))
            return failure;
    } else {
        const wxFileOffset length = m_file.Length();
        if (length == wxInvalidOffset)
            return messages::kCannotRead;
        m_length = static_cast<std::uint64_t>(length);
    }
    if (m_length == 0)
        return messages::kCannotRead;
    unsigned char header[kHeaderLength];
    const std::size_t headerLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_length, kHeaderLength));
    if (!readExactly(*m_reading, 0, header, headerLength))
        return messages::kCannotRead;
    if (const char* notEncoded = decoding::checkHeader(header, headerLength))
        return notEncoded;
    m_decryptor = std::make_unique<decoding::Decryptor>(header, password);
    if (m_decryptor->error() != nullptr)
        return m_decryptor->error();
    return checkEnd();
}

const char* EncodedInput::checkEnd()
{
    const std::uint64_t ciphertextLength = m_length - kHeaderLength;
    const std::size_t tailLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(ciphertextLength, kTailLength));
    unsigned char tail[kTailLength] = {};
    if (!readExactly(*m_reading, m_length - tailLength, tail, tailLength))
        return messages::kCannotRead;
    // The padding, and so the plaintext's length, is in the last block.
    int lastLength = 0;
    if (const char* refused = m_decryptor->checkEnd(ciphertextLength, tail, &lastLength))
        return refused;
    m_plaintextLength = ciphertextLength - kBlockLength + static_cast<std::uint64_t>(lastLength);
    return nullptr;
}

bool EncodedInput::decrypt(const PlaintextHandler& handler, decoding::Progress& progress,
                           const char** error)
{
    decoding::BlockDecryption blocks(*m_decryptor);
    *error = blocks.error();
    if (*error != nullptr)
        return false;
    const std::uint64_t end = m_length - kBlockLength;  // where the last block starts
    std::uint64_t at = kHeaderLength;
    if (m_reading->Seek(static_cast<wxFileOffset>(at)) == wxInvalidOffset) {
        *error = messages::kCannotRead;
        return false;
    }
    while (at < end) {
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceLength, end - at));
        if (readUpTo(*m_reading, m_buffer.data(), now) != static_cast<std::int64_t>(now)) {
            *error = messages::kCannotRead;
            return false;
        }
        if (!blocks.update(m_buffer.data(), now)) {
            *error = messages::kWrongPassword;
            return false;
        }
        if (!handler(reinterpret_cast<const char*>(m_buffer.data()), now))
            return false;
        at += now;
        progress.advanced(at);
    }
    unsigned char lastBlock[kBlockLength];
    unsigned char last[kBlockLength];
    if (readUpTo(*m_reading, lastBlock, kBlockLength) != static_cast<std::int64_t>(kBlockLength)) {
        *error = messages::kCannotRead;
        return false;
    }
    // The file may have changed since its end was checked.
    const int lastLength = blocks.finish(lastBlock, last);
    if (lastLength < 0)
        *error = messages::kWrongPassword;
    const bool handed = lastLength >= 0 && handler(reinterpret_cast<const char*>(last),
                                                   static_cast<std::size_t>(lastLength));
    decoding::wipeMemory(last, sizeof last);
    progress.advanced(m_length);
    return handed;
}
