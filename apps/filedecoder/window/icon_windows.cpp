#include "icon.h"

#include <wx/iconbndl.h>
#include <wx/toplevel.h>

// Every size of the icon group, so that the toolkit gives the title bar and the task bar the image
// that fits the window's DPI rather than one size scaled. No module handle: the resources are
// linked into the program itself.
void setProgramIcon(wxTopLevelWindow& window)
{
    window.SetIcons(wxIconBundle("NORVALENT_ICON", nullptr));
}
