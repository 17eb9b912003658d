// The temporary files of a save on Linux, and the registry of their names for the handlers of the
// signals that end the program.
#include "save/linux/helpers.h"
#include "system/workbeforeexit.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The names of the temporary files of the saves in progress, by registry slot, where a handler of
// a signal that ends the program can remove them (removeUnfinishedFiles). A slot's folder is -1
// while its name is written.
struct UnfinishedFile {
    std::atomic<int> folder{-1};
    char name[NAME_MAX + 1] = {};
};
UnfinishedFile g_unfinished[kUnfinishedSlots];

void publish(int slot, int folder, const std::string& name)
{
    UnfinishedFile& file = g_unfinished[slot];
    file.folder.store(-1);
    const std::size_t length = name.copy(file.name, sizeof file.name - 1);
    file.name[length] = '\0';
    file.folder.store(folder);
}

void unpublish(int slot) { g_unfinished[slot].folder.store(-1); }

}  // namespace

void removeUnfinishedFiles()
{
    const timespec pause{0, 10 * 1000 * 1000};
    while (stopWorkBeforeExit())
        ::nanosleep(&pause, nullptr);
    for (const UnfinishedFile& file : g_unfinished) {
        const int folder = file.folder.load();
        if (folder >= 0)
            ::unlinkat(folder, file.name, 0);
    }
}

SystemError writeAllTo(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? errno : EIO;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

Temporary::~Temporary() { discard(); }

bool Temporary::create(mode_t mode)
{
    m_file = Descriptor(::openat(m_folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!m_file.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        return createNamed(mode, kTemporaryPrefix);
    return m_file.valid();
}

bool Temporary::createNamed(mode_t mode, const std::string& prefix)
{
    m_name.reserve(NAME_MAX);  // so that naming allocates nothing
    std::string name;
    for (UnusedNames names(prefix); names.next(&name);) {
        if (createUnder(name, mode))
            return true;
        discard();
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool Temporary::createUnder(const std::string& name, mode_t mode)
{
    const WorkBeforeExit naming;  // a name made now is in the registry before it is read
    if (!takeName(name, naming))
        return false;
    m_file = Descriptor(::openat(m_folder.get(), name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
    return m_file.valid();
}

bool Temporary::giveName(const std::string& prefix)
{
    if (!m_name.empty())
        return m_name.compare(0, prefix.size(), prefix) == 0 || rename(prefix);
    const std::string opened = descriptorPath(m_file.get());
    std::string name;
    for (UnusedNames names(prefix); names.next(&name);) {
        if (linkUnder(opened, name))
            return true;
        const int error = errno;
        forgetName();
        errno = error;
        if (error != EEXIST)
            return false;
    }
    return false;
}

bool Temporary::linkUnder(const std::string& opened, const std::string& name)
{
    const WorkBeforeExit naming;  // a name made now is in the registry before it is read
    return takeName(name, naming) &&
           ::linkat(AT_FDCWD, opened.c_str(), m_folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

namespace {

// Renames within a folder, never over another file. False with errno.
bool renameWithoutReplacing(int folder, const char* from, const char* to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot promise it: the name is checked first, and is most likely unused.
    struct stat existing;
    if (::fstatat(folder, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, from, folder, to) == 0;
}

}  // namespace

// A file that has had a name while it was written gets the new one in its place, in the registry too.
bool Temporary::rename(const std::string& prefix)
{
    const std::string old = m_name;  // copied before the work that must not allocate
    std::string name;
    for (UnusedNames names(prefix); names.next(&name);) {
        if (renameTo(old, name))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool Temporary::renameTo(const std::string& old, const std::string& name)
{
    const WorkBeforeExit naming;  // the registry names the file that exists, all along
    if (!naming.allowed()) {
        errno = EINTR;
        return false;
    }
    return renameWithoutReplacing(m_folder.get(), old.c_str(), name.c_str()) &&
           takeName(name, naming);
}

// Keeps `name` as the file's, in the registry too. False with errno when the program is ending or
// the registry is full. Allocates nothing (a long name's room is reserved beforehand).
bool Temporary::takeName(const std::string& name, const WorkBeforeExit& naming)
{
    if (!naming.allowed()) {
        errno = EINTR;
        return false;
    }
    if (m_registered < 0)
        m_registered = takeUnfinishedSlot();
    if (m_registered < 0) {
        errno = EMFILE;
        return false;
    }
    m_name = name;
    publish(m_registered, m_folder.get(), m_name);
    return true;
}

void Temporary::forgetName()
{
    leaveRegistry();
    m_name.clear();
}

void Temporary::leaveRegistry()
{
    if (m_registered >= 0) {
        unpublish(m_registered);
        giveBackUnfinishedSlot(m_registered);
        m_registered = -1;
    }
}

SystemError writeAll(SystemFile& file, const char* data, std::size_t size)
{
    return writeAllTo(file.temporary.fd(), data, size);
}

SystemError emptyFile(SystemFile& file)
{
    const int fd = file.temporary.fd();
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

SystemError flushFile(SystemFile& file) { return ::fsync(file.temporary.fd()) == 0 ? 0 : errno; }

void Temporary::discard()
{
    const int error = errno;  // a failure being reported keeps its reason
    struct stat named, made;
    if (m_file.valid() && !m_renamed && !m_name.empty() && statName(m_folder, m_name, &named) &&
        ::fstat(m_file.get(), &made) == 0 && sameFile(named, made))
        ::unlinkat(m_folder.get(), m_name.c_str(), 0);
    forgetName();
    m_file = Descriptor();
    errno = error;
}

void Temporary::renamed()
{
    m_renamed = true;
    forgetName();
}

void Temporary::keep()
{
    m_renamed = true;  // it is the user's now, as a file renamed into place is
    leaveRegistry();
}

Descriptor openTemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return Descriptor(::open(folder != nullptr && *folder != '\0' ? folder : "/tmp",
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Flushing is for a crash only: its failure changes nothing the user could act on.
void flushFolder(const Descriptor& folder)
{
    const Descriptor readable(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.valid())
        ::fsync(readable.get());
}

SystemError growthRefusal(std::uint64_t length)
{
    rlimit limit;
    const bool may = length <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
                     (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
                      length <= limit.rlim_cur);
    return may ? 0 : EFBIG;
}

bool folderTakesNoNewFile(SystemError error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

SystemError programEnding() { return EINTR; }
