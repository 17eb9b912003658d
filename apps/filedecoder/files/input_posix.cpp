#include "input.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputOpening openRegularFile(const wxString& path, wxFile& file)
{
    const int fd = ::open(path.fn_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        wxLogSysError(_("can't open file '%s'"), path);
        return InputOpening::failed;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return InputOpening::notAFile;
    }
    file.Attach(fd);
    return InputOpening::opened;
}
