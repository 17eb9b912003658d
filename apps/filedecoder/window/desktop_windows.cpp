#include "desktop.h"

#include <wx/buffer.h>
#include <wx/iconbndl.h>
#include <wx/string.h>
#include <wx/toplevel.h>

#include <wx/msw/registry.h>

// Every size of the icon group, so that the toolkit gives the title bar and the task bar the image
// that fits the window's DPI rather than one size scaled. No module handle: the resources are
// linked into the program itself.
void setProgramIcon(wxTopLevelWindow& window)
{
    window.SetIcons(wxIconBundle("NORVALENT_ICON", nullptr));
}

// Windows delivers files dropped on a child control to the frame that accepts drops: nothing to do.
void forwardFileDrops(wxTextCtrl*, wxWindow*) {}

// Windows' display does not go away under a running program: a session that ends closes its windows,
// which the window's own handlers see.
void finishWorkWhenTheDisplayIsLost(void (*)()) {}

// Windows 10 and later: Settings, Accessibility, Text size, kept as a percentage (100 to 225).
double textScale(const wxWindow&)
{
    wxRegKey key(wxRegKey::HKCU, "Software\\Microsoft\\Accessibility");
    long percent = 100;
    if (!key.Exists() || !key.HasValue("TextScaleFactor") || !key.QueryValue("TextScaleFactor", &percent))
        return 1.0;
    return percent >= 100 && percent <= 500 ? static_cast<double>(percent) / 100.0 : 1.0;
}

// Windows draws the focus itself, and hides a field's selection while the field has no focus.
void showFocusClearly() {}
