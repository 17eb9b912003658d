// Which file a path, a new file's place or a standard stream is, on POSIX systems: as text that
// the command line compares.
#include "cli/consolefiles.h"

#include "system/fileidentity.h"

#include <cerrno>
#include <climits>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool regularFileIdentity(int fd, std::string* identity)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *identity = identityText(fileIdentity(status));
    return true;
}

}  // namespace

bool fileIdentityText(const wxString& path, std::string* identity)
{
    struct stat status;
    if (::stat(path.fn_str(), &status) != 0)
        return false;
    *identity = identityText(fileIdentity(status));
    return true;
}

namespace {

// Closes a descriptor it owns; AT_FDCWD, the working folder, is none.
class FolderDescriptor {
public:
    FolderDescriptor() = default;
    ~FolderDescriptor() { reset(AT_FDCWD); }
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = AT_FDCWD;
};

// The most links that the kernel follows in one path.
constexpr int kMostLinks = 40;

}  // namespace

bool newFileIdentity(const wxString& path, std::string* identity)
{
    const wxCharBuffer bytes = path.fn_str();
    std::string place(bytes.data() != nullptr ? bytes.data() : "", bytes.length());
    FolderDescriptor folder;
    for (int link = 0; link <= kMostLinks; ++link) {
        // The folder that the place names, opened by the kernel from the folder of the link before.
        const std::size_t slash = place.rfind('/');
        const std::string folderPart =
            slash == std::string::npos ? "." : place.substr(0, slash == 0 ? 1 : slash);
        const std::string name = slash == std::string::npos ? place : place.substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            return false;
        folder.reset(::openat(folder.get(), folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (folder.get() < 0)
            return false;
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || ::fstat(folder.get(), &status) != 0)
                return false;
            *identity = identityText(fileIdentity(status)) + "/" + name;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            *identity = identityText(fileIdentity(status));
            return true;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(folder.get(), name.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
            return false;
        place.assign(target, static_cast<std::size_t>(length));
    }
    return false;
}

bool isStandardInput(const wxString& path)
{
    struct stat named, input;
    return ::stat(path.fn_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
           sameFile(named, input);
}

bool standardInputFileIdentity(std::string* identity)
{
    return regularFileIdentity(STDIN_FILENO, identity);
}

bool standardOutputFileIdentity(std::string* identity)
{
    return regularFileIdentity(STDOUT_FILENO, identity);
}
