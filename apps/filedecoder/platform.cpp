#include "platform.h"

#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>

#ifdef __WINDOWS__
#include <wx/msw/wrapwin.h>
#else
#include "norvalent_ico.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <sys/stat.h>
#endif

#ifdef __WINDOWS__

void useUserCharacterSet() {}

bool narrowEncodingIsUtf8() { return GetACP() == CP_UTF8; }

int replacementPermissions(const wxString&) { return -1; }

bool moveFileOver(const wxString& from, const wxString& to)
{
    if (::MoveFileExW(from.wc_str(), to.wc_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    wxLogSysError("Cannot replace \"%s\"", to);
    return false;
}

void setProgramIcon(wxTopLevelWindow& window)
{
    window.SetIcon(wxIcon("norvalent_icon", wxBITMAP_TYPE_ICO_RESOURCE, -1, -1));
}

#else

void useUserCharacterSet()
{
    const char* ctype = std::setlocale(LC_CTYPE, "");
    if (ctype == nullptr || std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool narrowEncodingIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

int replacementPermissions(const wxString& target)
{
    struct stat status;
    if (::stat(target.fn_str(), &status) == 0)
        return static_cast<int>(status.st_mode & 07777);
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

void setProgramIcon(wxTopLevelWindow& window)
{
    wxMemoryInputStream stream(norvalent_ico, norvalent_ico_size);
    window.SetIcons(wxIconBundle(stream, wxBITMAP_TYPE_ICO));
}

#endif
