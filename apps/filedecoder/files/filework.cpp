#include "filework.h"

#include "bigbuffer.h"
#include "charset.h"
#include "messages.h"
#include "replace.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/strconv.h>

#include <new>

namespace {

using messages::kCannotOpen;
using messages::kCannotRead;
using messages::kFileMissing;

EncodedFile failedRead(const char* message) { return EncodedFile{message, {}}; }

// Reads until `size` bytes are in: one read call may deliver less than asked.
bool readFully(wxFile& file, unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = file.Read(data + done, size - done);
        if (got == wxInvalidOffset || got == 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

EncodedFile readEncodedFile(const wxString& path)
{
    if (!wxFileExists(path))
        return failedRead(kFileMissing);
    wxFile file;
    if (!file.Open(path, wxFile::read))
        return failedRead(kCannotOpen);
    const wxFileOffset length = file.Length();
    if (length <= 0 || static_cast<unsigned long long>(length) > ByteBuffer().max_size())
        return failedRead(kCannotRead);
    try {
        EncodedFile read;
        resizeLargeBuffer(read.content, static_cast<std::size_t>(length));
        if (!readFully(file, read.content.data(), read.content.size()))
            return failedRead(kCannotRead);
        return read;
    } catch (const std::bad_alloc&) {
        return failedRead(kCannotRead);
    }
}

std::string passwordBytes(const wxString& password)
{
    const wxWCharBuffer wide = password.wc_str();
    for (const wxMBConv* conv : {static_cast<const wxMBConv*>(&wxConvLibc),
                                 static_cast<const wxMBConv*>(&wxConvUTF8)}) {
        const std::size_t length = conv->FromWChar(nullptr, 0, wide.data(), wide.length());
        if (length == wxCONV_FAILED)
            continue;
        std::string bytes(length, '\0');
        conv->FromWChar(&bytes[0], length, wide.data(), wide.length());
        return bytes;
    }
    return std::string();
}

SaveLocation proposeSaveLocation(const wxString& path)
{
    SaveLocation location;
    location.directory = path.BeforeLast('/', &location.name);
    location.name.Replace(".enc", wxEmptyString, true);
    return location;
}

bool narrowToUtf8(const std::string& plaintext, const wxMBConv& narrow, std::string* utf8)
{
    if (plaintext.empty()) {
        utf8->clear();
        return true;
    }
    const std::size_t wideLength = narrow.ToWChar(nullptr, 0, plaintext.data(), plaintext.size());
    if (wideLength == wxCONV_FAILED)
        return false;
    wxWCharBuffer wide(wideLength);
    narrow.ToWChar(wide.data(), wideLength, plaintext.data(), plaintext.size());
    const std::size_t utf8Length = wxConvUTF8.FromWChar(nullptr, 0, wide.data(), wideLength);
    utf8->assign(utf8Length, '\0');
    wxConvUTF8.FromWChar(&(*utf8)[0], utf8Length, wide.data(), wideLength);
    return true;
}

bool saveDecodedText(const wxString& target, const std::string& plaintext)
{
    // In a UTF-8 narrow encoding valid text converts to itself and anything else is saved as it is:
    // either way the bytes go out unchanged, with no round trip through wide strings.
    if (narrowEncodingIsUtf8())
        return replaceFileContent(target, plaintext.data(), plaintext.size());
    std::string utf8;
    if (!narrowToUtf8(plaintext, wxConvLibc, &utf8))
        return replaceFileContent(target, plaintext.data(), plaintext.size());
    return replaceFileContent(target, utf8.data(), utf8.size());
}

bool replaceFileContent(const wxString& target, const char* data, std::size_t size)
{
    return replaceFile(target, size,
                       [data, size](ContentSink& sink) { return sink.write(data, size); });
}
