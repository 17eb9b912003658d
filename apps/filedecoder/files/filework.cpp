#include "filework.h"

#include "decoder.h"
#include "charset.h"
#include "messages.h"
#include "replace.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/strconv.h>

#include <algorithm>
#include <cstdint>
#include <new>

std::string passwordBytes(const wxString& password)
{
    wxWCharBuffer wide = password.wc_str();
    std::string bytes;
    for (const wxMBConv* conv : {static_cast<const wxMBConv*>(&wxConvLibc),
                                 static_cast<const wxMBConv*>(&wxConvUTF8)}) {
        const std::size_t length = conv->FromWChar(nullptr, 0, wide.data(), wide.length());
        if (length == wxCONV_FAILED)
            continue;
        bytes.assign(length, '\0');
        conv->FromWChar(&bytes[0], length, wide.data(), wide.length());
        break;
    }
    // The wide copy of the password is not left behind in freed memory.
    decoding::wipeMemory(wide.data(), wide.length() * sizeof(wchar_t));
    return bytes;
}

SaveLocation proposeSaveLocation(const wxString& path)
{
    SaveLocation location;
    location.directory = path.BeforeLast('/', &location.name);
    location.name.Replace(".enc", wxEmptyString, true);
    return location;
}

namespace {

// The plaintext is converted and written in pieces of about this size.
constexpr std::size_t kPieceLength = 4 * 1024 * 1024;

// Where the piece that starts at `start` ends: at a line end, since byte 0x0A never occurs inside a
// character of the ASCII-compatible encodings that serve as narrow encodings. A piece without one
// grows to the next line end.
std::size_t textPieceEnd(const std::string& text, std::size_t start)
{
    if (text.size() - start <= kPieceLength)
        return text.size();
    std::size_t lineEnd = text.rfind('\n', start + kPieceLength - 1);
    if (lineEnd == std::string::npos || lineEnd < start)
        lineEnd = text.find('\n', start + kPieceLength);
    return lineEnd == std::string::npos ? text.size() : lineEnd + 1;
}

// Writes the bytes in pieces, reporting `done` plus the bytes written so far of `total`.
bool writeInPieces(ContentSink& sink, const char* data, std::size_t size, WorkProgress* progress,
                   std::uint64_t done, std::uint64_t total)
{
    for (std::size_t written = 0; written < size;) {
        const std::size_t now = std::min(kPieceLength, size - written);
        if (!sink.write(data + written, now))
            return false;
        written += now;
        if (progress != nullptr && !progress->advanced(done + written, total))
            return false;
    }
    return true;
}

// The length of the plaintext in UTF-8, converted piece by piece; false when it is not valid text
// in `narrow`.
bool measureUtf8(const std::string& plaintext, const wxMBConv& narrow, std::uint64_t* length,
                 WorkProgress* progress, bool* stop)
{
    std::string utf8;
    *length = 0;
    for (std::size_t start = 0; start < plaintext.size();) {
        const std::size_t end = textPieceEnd(plaintext, start);
        const bool converted = narrowToUtf8(plaintext.data() + start, end - start, narrow, &utf8);
        *length += utf8.size();
        decoding::wipe(utf8);
        if (!converted)
            return false;
        start = end;
        if (progress != nullptr && !progress->advanced(start, 2 * std::uint64_t{plaintext.size()})) {
            *stop = true;
            return false;
        }
    }
    return true;
}

bool writeUtf8(ContentSink& sink, const std::string& plaintext, const wxMBConv& narrow,
               WorkProgress* progress)
{
    std::string utf8;
    for (std::size_t start = 0; start < plaintext.size();) {
        const std::size_t end = textPieceEnd(plaintext, start);
        const bool written = narrowToUtf8(plaintext.data() + start, end - start, narrow, &utf8) &&
                             sink.write(utf8.data(), utf8.size());
        decoding::wipe(utf8);
        start = end;
        if (!written ||
            (progress != nullptr && !progress->advanced(plaintext.size() + start, 2 * std::uint64_t{plaintext.size()})))
            return false;
    }
    return true;
}

bool saveBytes(const wxString& target, const std::string& bytes, WorkProgress* progress)
{
    return replaceFile(target, bytes.size(), [&bytes, progress](ContentSink& sink) {
        return writeInPieces(sink, bytes.data(), bytes.size(), progress, 0, bytes.size());
    });
}

}  // namespace

bool narrowToUtf8(const char* text, std::size_t size, const wxMBConv& narrow, std::string* utf8)
{
    utf8->clear();
    if (size == 0)
        return true;
    const std::size_t wideLength = narrow.ToWChar(nullptr, 0, text, size);
    if (wideLength == wxCONV_FAILED)
        return false;
    wxWCharBuffer wide(wideLength);
    if (wide.data() == nullptr)
        throw std::bad_alloc();
    narrow.ToWChar(wide.data(), wideLength, text, size);
    const std::size_t utf8Length = wxConvUTF8.FromWChar(nullptr, 0, wide.data(), wideLength);
    if (utf8Length != wxCONV_FAILED) {
        utf8->assign(utf8Length, '\0');
        wxConvUTF8.FromWChar(&(*utf8)[0], utf8Length, wide.data(), wideLength);
    }
    decoding::wipeMemory(wide.data(), wideLength * sizeof(wchar_t));
    return utf8Length != wxCONV_FAILED;
}

bool saveNarrowText(const wxString& target, const std::string& plaintext, const wxMBConv& narrow,
                    WorkProgress* progress)
{
    // The UTF-8 length is measured first, so that the replacement can reserve it, and the text is
    // converted again while it is written: a piece at a time, never all of it at once.
    std::uint64_t utf8Length = 0;
    bool stop = false;
    if (!measureUtf8(plaintext, narrow, &utf8Length, progress, &stop))
        return !stop && saveBytes(target, plaintext, progress);
    return replaceFile(target, utf8Length, [&plaintext, &narrow, progress](ContentSink& sink) {
        return writeUtf8(sink, plaintext, narrow, progress);
    });
}

bool saveDecodedText(const wxString& target, const std::string& plaintext, WorkProgress* progress)
{
    // In a UTF-8 narrow encoding valid text converts to itself and anything else is saved as it is:
    // either way the bytes go out unchanged, with no round trip through wide strings.
    if (narrowEncodingIsUtf8())
        return saveBytes(target, plaintext, progress);
    return saveNarrowText(target, plaintext, wxConvLibc, progress);
}

bool replaceFileContent(const wxString& target, const char* data, std::size_t size)
{
    return replaceFile(target, size,
                       [data, size](ContentSink& sink) { return sink.write(data, size); });
}
