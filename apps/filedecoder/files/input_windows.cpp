#include "input.h"

#include "messages.h"

#include <wx/filefn.h>
#include <wx/filename.h>

// Opening a file never waits on Windows; the toolkit's file class reports its own failures.
Outcome openInput(const wxString& path, bool acceptStreams, wxFile& file, InputKind* kind)
{
    if (path.empty() || wxDirExists(path) || !wxFileName::Exists(path, wxFILE_EXISTS_ANY))
        return Outcome::failed(messages::kFileMissing);
    if (!file.Open(path, wxFile::read))
        return Outcome::failed(messages::kCannotOpen);
    *kind = file.GetKind() == wxFILE_KIND_DISK ? InputKind::regularFile : InputKind::stream;
    if (*kind == InputKind::stream && !acceptStreams) {
        file.Close();
        return Outcome::failed(messages::kFileMissing);
    }
    return Outcome::ok();
}
