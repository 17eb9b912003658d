#include "window/savename.h"

SaveLocation proposeSaveLocation(const wxString& path)
{
    SaveLocation location;
    location.directory = path.BeforeLast('/', &location.name);
    location.name.Replace(".enc", wxEmptyString, true);
    return location;
}
