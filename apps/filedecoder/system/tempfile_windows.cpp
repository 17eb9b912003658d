#include "system/tempfile.h"

#include <wx/msw/wrapwin.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int openAnonymousTemporaryFile()
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"nfd", 0, path) == 0)
        return -1;
    // Deleted by the system when the last descriptor on it closes.
    const int fd = _wopen(path, _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        DeleteFileW(path);
    return fd;
}
