#include "encodedfile.h"

#include "bigbuffer.h"
#include "decoder.h"
#include "input.h"
#include "messages.h"

#include <wx/file.h>
#include <wx/filefn.h>

#include <algorithm>
#include <new>

namespace {

using decoding::kHeaderLength;
using decoding::kTailLength;

// Large reads go in pieces, so that progress shows and a stop is heard in good time.
constexpr std::size_t kReadPiece = 8 * 1024 * 1024;

DecodedFile failed(const char* message)
{
    DecodedFile outcome;
    outcome.error = message;
    return outcome;
}

DecodedFile stopped()
{
    DecodedFile outcome;
    outcome.stopped = true;
    return outcome;
}

// Reads `size` bytes from `offset`: one read call may deliver less than asked.
bool readAt(wxFile& file, wxFileOffset offset, unsigned char* data, std::size_t size)
{
    if (file.Seek(offset) != offset)
        return false;
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = file.Read(data + done, size - done);
        if (got == wxInvalidOffset || got == 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The decryption's progress as the second half of the whole work.
class DecryptionProgress : public decoding::Progress {
public:
    DecryptionProgress(WorkProgress* work, std::uint64_t fileLength) : m_work(work), m_length(fileLength) {}
    bool advanced(std::uint64_t done) override
    {
        return m_work == nullptr || m_work->advanced(m_length + done, 2 * m_length);
    }

private:
    WorkProgress* m_work;
    std::uint64_t m_length;
};

// Reads the whole file into `buffer`, piece by piece.
bool readWhole(wxFile& file, std::string& buffer, WorkProgress* progress, bool* stop)
{
    unsigned char* data = reinterpret_cast<unsigned char*>(&buffer[0]);
    const std::uint64_t total = 2 * static_cast<std::uint64_t>(buffer.size());
    for (std::size_t done = 0; done < buffer.size();) {
        const std::size_t now = std::min(kReadPiece, buffer.size() - done);
        if (!readAt(file, static_cast<wxFileOffset>(done), data + done, now))
            return false;
        done += now;
        if (progress != nullptr && !progress->advanced(done, total)) {
            *stop = true;
            return false;
        }
    }
    return true;
}

}  // namespace

DecodedFile::~DecodedFile() { decoding::wipe(plaintext); }

DecodedFile decodeEncodedFile(const wxString& path, const std::string& password, WorkProgress* progress)
{
    if (!wxFileExists(path))
        return failed(messages::kFileMissing);
    wxFile file;
    switch (openRegularFile(path, file)) {
    case InputOpening::failed:
        return failed(messages::kCannotOpen);
    case InputOpening::notAFile:
        return failed(messages::kFileMissing);
    case InputOpening::opened:
        break;
    }
    const wxFileOffset length = file.Length();
    if (length <= 0)
        return failed(messages::kCannotRead);
    const std::size_t size = static_cast<std::size_t>(length);

    unsigned char head[kHeaderLength];
    const std::size_t headLength = std::min(size, kHeaderLength);
    if (!readAt(file, 0, head, headLength))
        return failed(messages::kCannotRead);
    if (const char* refused = decoding::checkHeader(head, headLength))
        return failed(refused);
    const decoding::Decryptor decryptor(head, password);
    if (decryptor.error() != nullptr)
        return failed(decryptor.error());

    const std::size_t ciphertextLength = size - kHeaderLength;
    unsigned char tail[kTailLength];
    const std::size_t tailLength = std::min(ciphertextLength, kTailLength);
    if (!readAt(file, length - static_cast<wxFileOffset>(tailLength), tail, tailLength))
        return failed(messages::kCannotRead);
    if (const char* refused = decryptor.checkEnd(ciphertextLength, tail))
        return failed(refused);

    DecodedFile outcome;
    try {
        resizeLargeBuffer(outcome.plaintext, size);
    } catch (const std::bad_alloc&) {
        return failed(messages::kCannotRead);
    } catch (const std::length_error&) {
        return failed(messages::kCannotRead);
    }
    bool stop = false;
    if (!readWhole(file, outcome.plaintext, progress, &stop))
        return stop ? stopped() : failed(messages::kCannotRead);
    file.Close();

    DecryptionProgress decryption(progress, size);
    const char* error = nullptr;
    const std::int64_t plaintextLength = decryptor.decryptInPlace(
        reinterpret_cast<unsigned char*>(&outcome.plaintext[kHeaderLength]), ciphertextLength,
        kHeaderLength, &decryption, &error);
    if (plaintextLength < 0)
        return error == nullptr ? stopped() : failed(error);
    outcome.plaintext.resize(static_cast<std::size_t>(plaintextLength));
    return outcome;
}
