#include "icon.h"

#include "norvalent_ico.h"

#include <wx/iconbndl.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>

void setProgramIcon(wxTopLevelWindow& window)
{
    wxMemoryInputStream stream(norvalent_ico, norvalent_ico_size);
    window.SetIcons(wxIconBundle(stream, wxBITMAP_TYPE_ICO));
}
