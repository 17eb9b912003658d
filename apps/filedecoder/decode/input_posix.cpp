/*
 * Opens the input and judges it by its descriptor, not by its name, so what was checked is what
 * gets read. The state comes from that same descriptor, even after another file takes the name.
 */
#include "decode/input.h"

#include "system/fileidentity.h"
#include "messages.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Outcome openInput(const wxString& path, Streams streams, wxFile& file, InputKind* kind)
{
    // Where streams are read, opening a FIFO waits for its writer, as any reader's does.
    const int fd = ::open(path.fn_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC |
                                             (streams == Streams::accepted ? 0 : O_NONBLOCK));
    if (fd < 0) {
        // ENOTDIR means a parent in the path is no folder, so nothing can be there either.
        if (errno == ENOENT || errno == ENOTDIR)
            return Outcome::failed(Failure::fileMissing, messages::kFileMissing);
        wxLogSysError(_("can't open file '%s'"), path);
        return Outcome::failed(Failure::cannotOpen, messages::kCannotOpen);
    }
    struct stat status;
    // Opening a folder read-only succeeds, so it is caught only here.
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode) ||
        (streams == Streams::refused && !S_ISREG(status.st_mode))) {
        ::close(fd);
        return Outcome::failed(Failure::fileMissing, messages::kFileMissing);
    }
    *kind = S_ISREG(status.st_mode) ? InputKind::regularFile : InputKind::stream;
    // The wxFile owns the descriptor from here on; until now each failure had to close it.
    file.Attach(fd);
    return Outcome::ok();
}

bool readInputState(const wxFile& file, InputState* state)
{
    struct stat status;
    if (::fstat(file.fd(), &status) != 0)
        return false;
    constexpr std::int64_t kNanoseconds = 1000 * 1000 * 1000;
    state->identity = fileIdentity(status);
    state->length = static_cast<std::uint64_t>(status.st_size);
    // 5 s and 20 ns give 5000000020.
    state->written = status.st_mtim.tv_sec * kNanoseconds + status.st_mtim.tv_nsec;
    state->changed = status.st_ctim.tv_sec * kNanoseconds + status.st_ctim.tv_nsec;
    return true;
}
