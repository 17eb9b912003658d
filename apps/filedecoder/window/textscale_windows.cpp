#include "textscale.h"

#include <wx/buffer.h>
#include <wx/string.h>

#include <wx/msw/registry.h>

// Windows 10 and later: Settings, Accessibility, Text size, kept as a percentage (100 to 225).
double textScale(const wxWindow&)
{
    wxRegKey key(wxRegKey::HKCU, "Software\\Microsoft\\Accessibility");
    long percent = 100;
    if (!key.Exists() || !key.HasValue("TextScaleFactor") || !key.QueryValue("TextScaleFactor", &percent))
        return 1.0;
    return percent >= 100 && percent <= 500 ? static_cast<double>(percent) / 100.0 : 1.0;
}
