// Which file a path, a new file's place or a standard stream is, on Windows: as text that the
// command line compares.
#include "cli/consolefiles.h"

#include "cli/console.h"
#include "cli/names.h"

#include "system/fileidentity.h"

#include <wx/filename.h>
#include <wx/msw/wrapwin.h>

#include <string>

namespace {

// What the system tells of the file that `path` names (following links); false where there is none.
bool informationOf(const wxString& path, BY_HANDLE_FILE_INFORMATION* info)
{
    const HANDLE file = CreateFileW(path.wc_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

bool fileIdentityText(const wxString& path, std::string* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationOf(path, &info))
        return false;
    *identity = identityText(::fileIdentity(info));
    return true;
}

// The folder's identity and the name: Windows refuses to save through a link that leads to nothing.
bool newFileIdentity(const wxString& path, std::string* identity)
{
    const wxFileName name(path);
    const wxString folder = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
    if (name.GetFullName().empty() ||
        !fileIdentityText(folder.empty() ? wxString(".") : folder, identity))
        return false;
    *identity += "/" + nameBytes(name.GetFullName());
    return true;
}

// Standard input redirected from a file ("< x.enc") is a handle to that file; a pipe or the console
// is no file that a path names.
bool isStandardInput(const wxString& path)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION standard, named;
    return input != nullptr && input != INVALID_HANDLE_VALUE &&
           GetFileType(input) == FILE_TYPE_DISK && GetFileInformationByHandle(input, &standard) &&
           informationOf(path, &named) && sameFile(standard, named);
}

// Not yet told here: standard output is not compared with the inputs.
bool standardInputFileIdentity(std::string*) { return false; }
bool standardOutputFileIdentity(std::string*) { return false; }
