/*
 * Works out the permission bits for a replacement file and renames a file over its target.
 */
#include "replace.h"

#include <wx/log.h>

#include <cstdio>
#include <sys/stat.h>

int replacementPermissions(const wxString& target)
{
    struct stat status;
    if (::stat(target.fn_str(), &status) == 0)
        return static_cast<int>(status.st_mode & 07777);
    // umask returns the mask only while setting another, so the old one goes straight back; 022
    // gives 0644 below.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<int>(0666 & ~mask);
}

bool moveFileOver(const wxString& from, const wxString& to)
{
    if (std::rename(from.fn_str(), to.fn_str()) == 0)
        return true;
    wxLogSysError("Cannot replace \"%s\"", to);
    return false;
}
