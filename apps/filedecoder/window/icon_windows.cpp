#include "icon.h"

#include <wx/icon.h>
#include <wx/toplevel.h>

void setProgramIcon(wxTopLevelWindow& window)
{
    window.SetIcon(wxIcon("norvalent_icon", wxBITMAP_TYPE_ICO_RESOURCE, -1, -1));
}
