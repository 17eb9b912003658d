#include "replace.h"

#include <wx/log.h>
#include <wx/msw/wrapwin.h>

int replacementPermissions(const wxString&) { return -1; }

bool moveFileOver(const wxString& from, const wxString& to)
{
    if (::MoveFileExW(from.wc_str(), to.wc_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    wxLogSysError("Cannot replace \"%s\"", to);
    return false;
}
