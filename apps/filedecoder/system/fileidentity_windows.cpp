#include "system/fileidentity.h"

#include <wx/msw/wrapwin.h>

FileIdentity fileIdentity(const BY_HANDLE_FILE_INFORMATION& information)
{
    return {information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                information.nFileIndexLow};
}
