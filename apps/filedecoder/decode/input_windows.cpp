#include "decode/input.h"

#include "system/fileidentity.h"
#include "messages.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msw/wrapwin.h>

#include <fcntl.h>
#include <io.h>

// Opening a file never waits on Windows. The input stays open until its text is saved, so it is
// shared for deletion too: saving over it, or another program renaming over it meanwhile, replaces
// its name while this handle keeps reading the file that was checked.
Outcome openInput(const wxString& path, Streams streams, wxFile& file, InputKind* kind)
{
    if (path.empty() || wxDirExists(path) || !wxFileName::Exists(path, wxFILE_EXISTS_ANY))
        return Outcome::failed(Failure::fileMissing, messages::kFileMissing);
    const HANDLE handle = ::CreateFileW(path.wc_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        wxLogSysError(_("can't open file '%s'"), path);
        return Outcome::failed(Failure::cannotOpen, messages::kCannotOpen);
    }
    *kind = ::GetFileType(handle) == FILE_TYPE_DISK ? InputKind::regularFile : InputKind::stream;
    if (*kind == InputKind::stream && streams == Streams::refused) {
        ::CloseHandle(handle);
        return Outcome::failed(Failure::fileMissing, messages::kFileMissing);
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return Outcome::failed(Failure::cannotOpen, messages::kCannotOpen);
    }
    file.Attach(fd);
    return Outcome::ok();
}

bool readInputState(const wxFile& file, InputState* state)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.fd()));
    BY_HANDLE_FILE_INFORMATION identity;
    FILE_BASIC_INFO times;
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &identity) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times))
        return false;
    const auto wide = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    state->identity = fileIdentity(identity);
    state->length = wide(identity.nFileSizeHigh, identity.nFileSizeLow);
    state->written = times.LastWriteTime.QuadPart;
    state->changed = times.ChangeTime.QuadPart;
    return true;
}
