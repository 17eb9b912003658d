// The target of a save on Linux: what the kernel opened for the path, in its real folder.
#include "save/linux/helpers.h"

#include "messages.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool statName(const Descriptor& folder, const std::string& name, struct stat* status)
{
    return ::fstatat(folder.get(), name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool realPath(int fd, std::string* path)
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(descriptorPath(fd).c_str(), buffer, sizeof buffer);
    if (length < 0)
        return false;
    if (static_cast<std::size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    path->assign(buffer, static_cast<std::size_t>(length));
    return true;
}

bool SystemTarget::stillNamed() const
{
    struct stat named;
    return statName(folder, name, &named) && sameFile(named, status);
}

void SystemTarget::removeIfCreatedEmpty() const
{
    struct stat named;
    if (createdEmpty && statName(folder, name, &named) && sameFile(named, status) &&
        named.st_size == 0)
        ::unlinkat(folder.get(), name.c_str(), 0);
}

// A save that did not place its content leaves no file of its own making.
void SystemTargetDeleter::operator()(SystemTarget* target) const
{
    if (!target->committed)
        target->removeIfCreatedEmpty();
    delete target;
}

void SystemFileDeleter::operator()(SystemFile* file) const { delete file; }

namespace {

// Splits "a/b/c" into "a/b" and "c"; the folder is "." without a "/", and "/" for "/c".
void splitPath(const std::string& path, std::string* folder, std::string* name)
{
    const std::size_t slash = path.rfind('/');
    *folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

Descriptor openFolder(const std::string& folder)
{
    return Descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The folder the kernel says the opened file is in, and its name there, checked to still be that
// file. False with errno, or with errno 0 when the name no longer leads to the file.
bool findRealFolder(SystemTarget* target)
{
    std::string path;
    if (!realPath(target->file.get(), &path))
        return false;
    std::string folder;
    splitPath(path, &folder, &target->name);
    target->folder = openFolder(folder);
    struct stat named;
    if (!target->folder.valid() || !statName(target->folder, target->name, &named))
        return false;
    errno = 0;
    return sameFile(named, target->status);
}

StepEnd takeOpenedFile(SystemTarget* target)
{
    if (::fstat(target->file.get(), &target->status) != 0)
        return {messages::kSaveCannotOpen, errno};
    if (!S_ISREG(target->status.st_mode))
        return {messages::kSaveNotRegular, 0};
    if (!findRealFolder(target))
        return {errno == 0 ? messages::kSaveChanged : messages::kSaveCannotOpen, errno};
    return kDone;
}

// Where the path leads to nothing: a new file in the folder the path names. A dangling link is
// followed by the kernel, as any program writing to it would, with the same link protections: the
// file it creates where the link points is then replaced like an existing one.
StepEnd takeMissingFile(const std::string& path, SystemTarget* target)
{
    std::string folder;
    splitPath(path, &folder, &target->name);
    target->folder = openFolder(folder);
    struct stat named;
    if (!target->folder.valid() || target->name.empty())
        return {messages::kSaveCannotOpen, target->name.empty() ? ENOENT : errno};
    if (!statName(target->folder, target->name, &named))
        return errno == ENOENT ? kDone : StepEnd{messages::kSaveCannotOpen, errno};
    if (!S_ISLNK(named.st_mode))
        return {messages::kSaveChanged, 0};
    target->file =
        Descriptor(::openat(target->folder.get(), target->name.c_str(),
                            O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!target->file.valid())
        return {messages::kSaveCannotOpen, errno};
    const StepEnd taken = takeOpenedFile(target);
    target->createdEmpty = taken.done() && target->status.st_size == 0;
    return taken;
}

}  // namespace

// Opens the target through the kernel. O_PATH opens neither a device nor a pipe, so checking what
// was opened has no side effect.
StepEnd openTarget(const wxString& shown, TargetHandle* target)
{
    const wxCharBuffer bytes = shown.fn_str();
    if (!bytes.data() || (bytes.length() == 0 && !shown.empty()))
        return {messages::kSaveCannotOpen, EILSEQ};
    const std::string path(bytes.data(), bytes.length());
    target->reset(new SystemTarget);
    SystemTarget& opened = **target;
    opened.file = Descriptor(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (opened.file.valid())
        return takeOpenedFile(&opened);
    if (errno == ENOENT)
        return takeMissingFile(path, &opened);
    return {messages::kSaveCannotOpen, errno};
}

bool targetExists(const SystemTarget& target) { return target.exists(); }

bool mustRewriteInPlace(const SystemTarget& target)
{
    return target.exists() && (target.status.st_nlink > 1 || !mayReplaceInFolder(target));
}
