#include "filework.h"

#include "bigbuffer.h"
#include "charset.h"
#include "messages.h"
#include "replace.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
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

// Writes until all `size` bytes are out: one write call may take less than offered. The file class
// reports a failed write itself.
bool writeFully(wxFile& file, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::size_t wrote = file.Write(data + done, size - done);
        if (wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

bool writeAndClose(wxFile& file, const char* data, std::size_t size)
{
    const bool written = writeFully(file, data, size);
    return file.Close() && written;
}

// The path a direct write to `target` would reach: symbolic links followed, even to a missing file.
wxString followLinks(const wxString& target)
{
    wxFileName name(target);
    for (int depth = 0; depth < 40 && name.Exists(wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW); ++depth) {
        const wxFileName resolved = name.ResolveLink();
        if (!resolved.IsOk())
            break;
        name = resolved;
    }
    return name.GetFullPath();
}

bool setPermissions(const wxString& path, int permissions)
{
    if (permissions < 0 || wxChmod(path, static_cast<mode_t>(permissions)) == 0)
        return true;
    wxLogSysError("Cannot set the permissions of \"%s\"", path);
    return false;
}

bool writeDirectly(const wxString& target, const char* data, std::size_t size)
{
    wxFile file;
    return file.Create(target, true, wxS_DEFAULT) && writeAndClose(file, data, size);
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
    const wxString destination = followLinks(target);
    const int permissions = replacementPermissions(destination);
    const wxFileName destinationName(destination);

    wxFile temporary;
    wxString temporaryPath;
    {
        // A folder that takes no new file falls back to the direct write, which reports its own failure.
        wxLogNull quiet;
        temporaryPath = wxFileName::CreateTempFileName(
            destinationName.GetPathWithSep() + "." + destinationName.GetFullName() + ".", &temporary);
    }
    if (temporaryPath.empty())
        return writeDirectly(destination, data, size);

    const bool replaced = writeAndClose(temporary, data, size) &&
                          setPermissions(temporaryPath, permissions) &&
                          moveFileOver(temporaryPath, destination);
    if (!replaced)
        wxRemoveFile(temporaryPath);
    return replaced;
}
