#include "encodedfile.h"

#include "input.h"
#include "messages.h"
#include "secret.h"
#include "tempfile.h"

#include <algorithm>

namespace {

using decoding::kBlockLength;
using decoding::kHeaderLength;
using decoding::kTailLength;

// Ciphertext read and decrypted at a time: large enough that the system calls cost little, small
// enough to stay in the cache while it is decrypted, converted and written.
constexpr std::size_t kPieceLength = 512 * 1024;

Outcome cannotRead() { return Outcome::failed(messages::kCannotRead); }

// Reads until `size` bytes are in or the file ends; the count read, or -1 on a failed read.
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

}  // namespace

EncodedFile::EncodedFile() = default;

EncodedFile::~EncodedFile() { secrets::wipeMemory(m_buffer.data(), m_buffer.size()); }

Outcome EncodedFile::open(const wxString& path, bool acceptStreams, const std::string& password,
                          Progress& progress)
{
    wxFile input;
    InputKind kind = InputKind::regularFile;
    const Outcome opened = openInput(path, acceptStreams, input, &kind);
    if (!opened.succeeded())
        return opened;
    if (kind == InputKind::stream) {
        const Outcome kept = keepStream(input, progress);
        if (!kept.succeeded())
            return kept;
    } else {
        m_file.Attach(input.Detach());
        const wxFileOffset length = m_file.Length();
        if (length == wxInvalidOffset)
            return cannotRead();
        m_length = static_cast<std::uint64_t>(length);
    }
    return check(password);
}

Outcome EncodedFile::openStandardInput(const std::string& password, Progress& progress)
{
    wxFile input;
    input.Attach(0);
    const Outcome kept = keepStream(input, progress);
    input.Detach();  // standard input stays open for the rest of the process
    return kept.succeeded() ? check(password) : kept;
}

// A stream's bytes go to an anonymous temporary file, which makes it a file like the others: its
// end known before any output starts, and readable again.
Outcome EncodedFile::keepStream(wxFile& stream, Progress& progress)
{
    const int fd = openAnonymousTemporaryFile();
    if (fd < 0)
        return Outcome::failed(messages::kCannotKeepStream);
    m_file.Attach(fd);
    m_buffer.resize(kPieceLength);
    for (;;) {
        const std::int64_t got = readUpTo(stream, m_buffer.data(), m_buffer.size());
        if (got < 0)
            return cannotRead();
        if (got == 0)
            return Outcome::ok();
        // A stream that is not encoded is answered from its first bytes, without keeping the rest.
        if (m_length == 0) {
            const Outcome header = decoding::checkHeader(m_buffer.data(), static_cast<std::size_t>(got));
            if (!header.succeeded())
                return header;
        }
        if (m_file.Write(m_buffer.data(), static_cast<std::size_t>(got)) != static_cast<std::size_t>(got))
            return Outcome::failed(messages::kCannotKeepStream);
        m_length += static_cast<std::uint64_t>(got);
        if (!progress.advanced(m_length, 0))
            return Outcome::stopped();
    }
}

bool EncodedFile::readAt(std::uint64_t offset, unsigned char* data, std::size_t size)
{
    return m_file.Seek(static_cast<wxFileOffset>(offset)) != wxInvalidOffset &&
           readUpTo(m_file, data, size) == static_cast<std::int64_t>(size);
}

Outcome EncodedFile::check(const std::string& password)
{
    if (m_length == 0)
        return cannotRead();
    unsigned char header[kHeaderLength];
    const std::size_t headerLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_length, kHeaderLength));
    if (!readAt(0, header, headerLength))
        return cannotRead();
    const Outcome encoded = decoding::checkHeader(header, headerLength);
    if (!encoded.succeeded())
        return encoded;
    m_decryptor = std::make_unique<decoding::Decryptor>(header, password);
    if (!m_decryptor->status().succeeded())
        return m_decryptor->status();

    const std::uint64_t ciphertextLength = m_length - kHeaderLength;
    const std::size_t tailLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(ciphertextLength, kTailLength));
    unsigned char tail[kTailLength] = {};
    if (!readAt(m_length - tailLength, tail, tailLength))
        return cannotRead();
    // The padding, and so the plaintext's length, is in the last block.
    std::size_t lastLength = 0;
    const Outcome end = m_decryptor->checkEnd(ciphertextLength, tail, &lastLength);
    if (end.succeeded())
        m_plaintextLength = ciphertextLength - kBlockLength + lastLength;
    return end;
}

Outcome EncodedFile::decrypt(const PlaintextConsumer& take, Progress& progress,
                             std::uint64_t before, std::uint64_t total)
{
    decoding::BlockDecryption blocks(*m_decryptor);
    if (!blocks.status().succeeded())
        return blocks.status();
    m_buffer.resize(kPieceLength);
    const std::uint64_t end = m_length - kBlockLength;  // where the last block starts
    std::uint64_t at = kHeaderLength;
    if (m_file.Seek(static_cast<wxFileOffset>(at)) == wxInvalidOffset)
        return cannotRead();
    while (at < end) {
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceLength, end - at));
        if (readUpTo(m_file, m_buffer.data(), now) != static_cast<std::int64_t>(now))
            return cannotRead();
        Outcome piece = blocks.update(m_buffer.data(), now);
        if (piece.succeeded())
            piece = take(reinterpret_cast<const char*>(m_buffer.data()), now);
        if (!piece.succeeded())
            return piece;
        at += now;
        if (!progress.advanced(before + at, total))
            return Outcome::stopped();
    }
    unsigned char lastBlock[kBlockLength];
    unsigned char last[kBlockLength];
    const WipeOnExit lastWipe(last, sizeof last);
    if (readUpTo(m_file, lastBlock, kBlockLength) != static_cast<std::int64_t>(kBlockLength))
        return cannotRead();
    std::size_t lastLength = 0;
    Outcome finished = blocks.finish(lastBlock, last, &lastLength);
    // A last block that now holds another length than when it was checked was changed meanwhile.
    if (finished.succeeded() && end - kHeaderLength + lastLength != m_plaintextLength)
        finished = Outcome::failed(messages::kWrongPassword);
    if (finished.succeeded())
        finished = take(reinterpret_cast<const char*>(last), lastLength);
    if (finished.succeeded())
        progress.advanced(before + m_length, total);
    return finished;
}
