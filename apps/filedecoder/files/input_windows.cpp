#include "input.h"

// Opening a file never waits on Windows; the toolkit's file class reports its own failures.
InputOpening openRegularFile(const wxString& path, wxFile& file)
{
    if (!file.Open(path, wxFile::read))
        return InputOpening::failed;
    if (file.GetKind() != wxFILE_KIND_DISK) {
        file.Close();
        return InputOpening::notAFile;
    }
    return InputOpening::opened;
}
