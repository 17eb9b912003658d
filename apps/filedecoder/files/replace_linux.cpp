// The replacement on Linux. The kernel resolves every path, so its link protections, ".." handling
// and loop detection apply; after that the program works only on what the kernel opened.
#include "replace.h"

#include "messages.h"
#include "replace_common.h"
#include "tempfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <linux/capability.h>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Owns one file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path that names an open descriptor: the kernel follows it to exactly what was opened.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

bool statName(const Descriptor& folder, const std::string& name, struct stat* status)
{
    return ::fstatat(folder.get(), name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

// What is saved to: a name in its real folder, and the regular file the kernel opened under that
// name (none for a new file).
struct Target {
    Descriptor folder;
    std::string name;
    Descriptor file;
    struct stat status {};
    bool createdEmpty = false;  // made by following a dangling link; removed again on failure
};

// The folder the kernel says the opened file is in, and its name there, checked to still be that
// file. False with errno, or with errno 0 when the name no longer leads to the file.
bool findRealFolder(Target* target)
{
    char buffer[PATH_MAX + 1];
    const ssize_t length =
        ::readlink(descriptorPath(target->file.get()).c_str(), buffer, sizeof buffer);
    if (length < 0)
        return false;
    if (static_cast<std::size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string folder;
    splitPath(std::string(buffer, static_cast<std::size_t>(length)), &folder, &target->name);
    target->folder = openFolder(folder);
    struct stat named;
    if (!target->folder.valid() || !statName(target->folder, target->name, &named))
        return false;
    errno = 0;
    return sameFile(named, target->status);
}

Outcome takeOpenedFile(Target* target, const wxString& shown)
{
    if (::fstat(target->file.get(), &target->status) != 0)
        return saveFailure(messages::kSaveCannotOpen, shown, errno);
    if (!S_ISREG(target->status.st_mode))
        return saveFailure(messages::kSaveNotRegular, shown, 0);
    if (!findRealFolder(target))
        return saveFailure(errno == 0 ? messages::kSaveChanged : messages::kSaveCannotOpen, shown, errno);
    return Outcome::ok();
}

// Where the path leads to nothing: a new file in the folder the path names. A dangling link is
// followed by the kernel, as any program writing to it would, with the same link protections: the
// file it creates where the link points is then replaced like an existing one.
Outcome takeMissingFile(const std::string& path, Target* target, const wxString& shown)
{
    std::string folder;
    splitPath(path, &folder, &target->name);
    target->folder = openFolder(folder);
    struct stat named;
    if (!target->folder.valid() || target->name.empty())
        return saveFailure(messages::kSaveCannotOpen, shown, target->name.empty() ? ENOENT : errno);
    if (!statName(target->folder, target->name, &named)) {
        if (errno == ENOENT)
            return Outcome::ok();
        return saveFailure(messages::kSaveCannotOpen, shown, errno);
    }
    if (!S_ISLNK(named.st_mode))
        return saveFailure(messages::kSaveChanged, shown, 0);
    target->file =
        Descriptor(::openat(target->folder.get(), target->name.c_str(),
                            O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!target->file.valid())
        return saveFailure(messages::kSaveCannotOpen, shown, errno);
    Outcome taken = takeOpenedFile(target, shown);
    target->createdEmpty = taken.succeeded() && target->status.st_size == 0;
    return taken;
}

// Opens the target through the kernel. O_PATH opens neither a device nor a pipe, so checking what
// was opened has no side effect.
Outcome openTarget(const std::string& path, Target* target, const wxString& shown)
{
    target->file = Descriptor(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (target->file.valid())
        return takeOpenedFile(target, shown);
    if (errno == ENOENT)
        return takeMissingFile(path, target, shown);
    return saveFailure(messages::kSaveCannotOpen, shown, errno);
}

void removeCreatedEmpty(const Target& target)
{
    struct stat named;
    if (target.createdEmpty && statName(target.folder, target.name, &named) &&
        sameFile(named, target.status) && named.st_size == 0)
        ::unlinkat(target.folder.get(), target.name.c_str(), 0);
}

// The name of the temporary file of the save in progress, while it has one, where a handler of a
// signal that ends the program can remove it (removeUnfinishedFiles).
struct UnfinishedFile {
    std::atomic<int> folder{-1};
    char name[32] = {};
};
UnfinishedFile g_unfinished;
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

void remember(const Descriptor& folder, const std::string& name)
{
    g_unfinished.folder.store(-1);
    name.copy(g_unfinished.name, sizeof g_unfinished.name - 1);
    g_unfinished.name[std::min(name.size(), sizeof g_unfinished.name - 1)] = '\0';
    g_unfinished.folder.store(folder.get());
}

void forget() { g_unfinished.folder.store(-1); }

// A new file in a folder for the new content, removed again unless it was renamed into place. Where
// the file system allows it, it has no name until it is complete, so that nothing is left behind
// whatever ends the program; elsewhere it has a short unique name from the start.
class Temporary {
public:
    explicit Temporary(const Descriptor& folder) : m_folder(folder) {}
    ~Temporary() { discard(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // False with errno.
    bool create(mode_t mode)
    {
        m_file = Descriptor(::openat(m_folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (m_file.valid() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return m_file.valid();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = temporaryName();
            remember(m_folder, name);
            m_file = Descriptor(::openat(m_folder.get(), name.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
            if (m_file.valid()) {
                m_name = name;
                return true;
            }
            forget();
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    // Gives a file without a name its temporary name, ready to be renamed into place. The name stays
    // short so that a long target name still leaves room for it. False with errno.
    bool giveName()
    {
        for (int attempt = 0; m_name.empty() && attempt < 100; ++attempt) {
            const std::string name = temporaryName();
            remember(m_folder, name);
            if (::linkat(AT_FDCWD, descriptorPath(m_file.get()).c_str(), m_folder.get(), name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                m_name = name;
                return true;
            }
            forget();
            if (errno != EEXIST)
                return false;
        }
        return !m_name.empty();
    }

    // Removes the file, unless it was renamed into place or its name now leads elsewhere.
    void discard()
    {
        struct stat named, made;
        if (m_file.valid() && !m_renamed && !m_name.empty() && statName(m_folder, m_name, &named) &&
            ::fstat(m_file.get(), &made) == 0 && sameFile(named, made))
            ::unlinkat(m_folder.get(), m_name.c_str(), 0);
        forget();
        m_file = Descriptor();
    }

    int fd() const { return m_file.get(); }
    const std::string& name() const { return m_name; }
    void renamed()
    {
        m_renamed = true;
        forget();
    }

private:
    const Descriptor& m_folder;
    Descriptor m_file;
    std::string m_name;
    bool m_renamed = false;
};

// Only these mean that the folder takes no new file; every other failure is reported as it is.
bool folderTakesNoNewFile(int error) { return error == EACCES || error == EPERM || error == EROFS; }

class DescriptorSink : public FileSink {
public:
    explicit DescriptorSink(int fd) : m_fd(fd) {}

protected:
    std::size_t writeSome(const char* data, std::size_t size, long* error) override
    {
        ssize_t wrote;
        do
            wrote = ::write(m_fd, data, size);
        while (wrote < 0 && errno == EINTR);
        if (wrote > 0)
            return static_cast<std::size_t>(wrote);
        *error = wrote < 0 ? errno : EIO;
        return 0;
    }

private:
    int m_fd;
};

Outcome writeContent(int fd, std::uint64_t length, const ContentWriter& writer, const wxString& shown)
{
    DescriptorSink sink(fd);
    return writeWholeContent(sink, length, writer, shown);
}

// Whether this process may keep set-user-ID and set-group-ID bits on new content: the kernel clears
// them on a write by a process without CAP_FSETID, and a replacement does as a write does.
bool hasCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, capabilities) != 0)
        return ::geteuid() == 0;
    return (capabilities[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

bool mayKeepSetIdBits() { return hasCapability(CAP_FSETID); }

// Whether the folder lets this process rename over the file: a sticky folder (such as /tmp) lets
// only the folder's or the file's owner remove it.
bool mayReplaceInFolder(const Target& target)
{
    struct stat folder;
    if (::fstat(target.folder.get(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0)
        return true;
    const uid_t user = ::geteuid();
    return user == folder.st_uid || user == target.status.st_uid || hasCapability(CAP_FOWNER);
}

// Holds off the signals that end the program, for this thread, while it lives: a file half copied
// into place must be finished first. They are heard when it ends.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
            sigaddset(&held, number);
        ::pthread_sigmask(SIG_BLOCK, &held, &m_before);
    }
    ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t m_before;
};

// The old mode, less what a changed owner or group must not get: set-id bits stay with their
// owner and group, and only where the saving process may keep them; a new group gets no more than
// everybody else had.
mode_t replacementMode(mode_t old, bool ownerKept, bool groupKept)
{
    mode_t mode = old & 07777;
    if (!mayKeepSetIdBits())
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (ownerKept && groupKept)
        return mode;
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!groupKept)
        mode &= ~static_cast<mode_t>(S_IRWXG) | ((mode & S_IRWXO) << 3);
    return mode;
}

// Reads one list or value of extended attributes, growing `buffer` to its size. False with errno.
template <typename Read>
bool readAttributeData(std::vector<char>* buffer, Read read)
{
    const ssize_t size = read(nullptr, 0);
    if (size < 0)
        return false;
    buffer->resize(static_cast<std::size_t>(size));
    const ssize_t got = read(buffer->data(), buffer->size());
    if (got < 0)
        return false;
    buffer->resize(static_cast<std::size_t>(got));
    return true;
}

// Copies the extended attributes (ACLs among them), except file capabilities: the kernel drops
// those too whenever a file's content changes. A file system without them has nothing to copy, and
// an attribute the new file's file system does not take is left out. False with errno.
bool copyAttributes(int from, int to)
{
    const std::string source = descriptorPath(from);
    std::vector<char> names;
    if (!readAttributeData(&names, [&](char* list, std::size_t size) {
            return ::listxattr(source.c_str(), list, size);
        }))
        return errno == ENOTSUP;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();
         at += std::char_traits<char>::length(&names[at]) + 1) {
        const char* name = &names[at];
        if (std::string(name) == "security.capability")
            continue;
        if (!readAttributeData(&value, [&](char* data, std::size_t size) {
                return ::getxattr(source.c_str(), name, data, size);
            }))
            return false;
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0 && errno != ENOTSUP)
            return false;
    }
    return true;
}

enum class Takeover { Done, RewriteInPlace, Failed };

// Gives the empty temporary file the old file's owner, group and extended attributes where the
// system allows it, and works out the mode it gets once written. Where the owner would lose access
// to the file, or an attribute cannot be kept for want of permission, the old file is rewritten in
// place instead. Failed with errno.
Takeover takeOver(int temporary, const Target& target, mode_t* mode)
{
    const struct stat& old = target.status;
    struct stat made;
    if (::fstat(temporary, &made) != 0)
        return Takeover::Failed;
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
        // Only root may give a file away; anyone may pass it on to one of their groups. What the
        // system allowed is read back below, so a refusal needs no handling here.
        if (::fchown(temporary, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int groupOnly = ::fchown(temporary, static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fstat(temporary, &made) != 0)
            return Takeover::Failed;
    }
    const bool ownerKept = made.st_uid == old.st_uid;
    *mode = replacementMode(old.st_mode, ownerKept, made.st_gid == old.st_gid);
    if (!ownerKept && (*mode & S_IROTH) == 0)
        return Takeover::RewriteInPlace;
    if (!copyAttributes(target.file.get(), temporary))
        return folderTakesNoNewFile(errno) ? Takeover::RewriteInPlace : Takeover::Failed;
    return Takeover::Done;
}

// The rename is done: flushing the folder only makes it last through a crash, and a crash leaves
// either the old or the new content whole, so a failure here changes nothing the user could act on.
void flushFolder(const Descriptor& folder)
{
    const Descriptor readable(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.valid())
        ::fsync(readable.get());
}

// Whether a file may be `length` bytes long. The write limit (ulimit -f) is checked here: it would cut
// a rewrite short where the reservation, within the old length, does not notice it.
bool fileMayGrowTo(std::uint64_t length)
{
    rlimit limit;
    return length <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
           (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
            length <= limit.rlim_cur);
}

// A file without a name for the new content of a rewrite: in the target's folder where it takes
// one (the same file system, so the same room), else in the temporary folder. -1 with errno.
int openStagingFile(const Descriptor& folder)
{
    const int fd = ::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return fd >= 0 ? fd : openAnonymousTemporaryFile();
}

// Gives a file back its old length after a failure, as far as the system lets it: the failure
// reported is the first one, so this one's own result does not matter.
void cutBackTo(int fd, off_t length)
{
    [[maybe_unused]] const int ignored = ::ftruncate(fd, length);
}

// Reserves room for `length` bytes from the file's start, without changing its length where the
// file system can; elsewhere the file may grow, and goes back to `oldLength` on failure. 0 or the
// system's reason.
int reserveRoom(int fd, off_t length, off_t oldLength)
{
    if (length <= 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    const int error = ::posix_fallocate(fd, 0, length);
    if (error != 0)
        cutBackTo(fd, oldLength);  // a partial reservation may have grown it
    return error;
}

// Copies the staged content over the file's old one, then cuts off what is left of the old one.
bool copyIntoPlace(int staged, int file, std::uint64_t length, long* error)
{
    if (::lseek(staged, 0, SEEK_SET) != 0) {
        *error = errno;
        return false;
    }
    const ReadPiece read = [staged](char* data, std::size_t size, long* failure) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::read(staged, data + done, size - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                *failure = got < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    };
    DescriptorSink target(file);  // from the file's start: nothing has moved its offset
    if (!copyContent(length, read, target, error))
        return false;
    if (::ftruncate(file, static_cast<off_t>(length)) == 0 && ::fsync(file) == 0)
        return true;
    *error = errno;
    return false;
}

// Rewrites the file in place, so that every name of it shows the new content. The whole new content
// is staged first: until it is complete (the writer may stop or fail meanwhile) and the room for it
// is reserved, the file keeps its old bytes and its old length. The copy into place is not stopped,
// by the writer or by a signal.
Outcome rewriteInPlace(const Target& target, std::uint64_t length, const ContentWriter& writer,
                       const wxString& shown)
{
    const int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // Reading too lets the C library reserve room on file systems without a reservation call.
    Descriptor file(::openat(target.folder.get(), target.name.c_str(), O_RDWR | flags));
    if (!file.valid() && errno == EACCES)
        file = Descriptor(::openat(target.folder.get(), target.name.c_str(), O_WRONLY | flags));
    struct stat opened;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0)
        return saveFailure(messages::kSaveCannotOpen, shown, errno);
    if (!sameFile(opened, target.status))
        return saveFailure(messages::kSaveChanged, shown, 0);
    if (!fileMayGrowTo(length))
        return saveFailure(messages::kSaveNoRoom, shown, EFBIG);
    const Descriptor staged(openStagingFile(target.folder));
    if (!staged.valid())
        return saveFailure(messages::kSaveNoTemporary, shown, errno);
    const Outcome written = writeContent(staged.get(), length, writer, shown);
    if (!written.succeeded())
        return written;
    const EndingSignalsHeld held;
    if (const int error = reserveRoom(file.get(), static_cast<off_t>(length), opened.st_size)) {
        cutBackTo(file.get(), opened.st_size);  // gives back what was reserved past its end
        return saveFailure(messages::kSaveNoRoom, shown, error);
    }
    // From here on a failure leaves the file partly rewritten.
    long error = 0;
    if (!copyIntoPlace(staged.get(), file.get(), length, &error))
        return saveFailure(messages::kSaveInPlaceFailed, shown, error);
    return Outcome::ok();
}

// Renames the temporary file over the target.
Outcome renameInto(const Target& target, Temporary& temporary, const wxString& shown)
{
    const int folder = target.folder.get();
    if (::renameat(folder, temporary.name().c_str(), folder, target.name.c_str()) != 0) {
        return errno == EEXIST ? saveFailure(messages::kSaveChanged, shown, 0)
                               : saveFailure(messages::kSaveCannotReplace, shown, errno);
    }
    temporary.renamed();
    return Outcome::ok();
}

// A new file must not take the place of one that another program made meanwhile. File systems
// without that kind of rename (NFS) get a second name that fails where one exists, instead.
Outcome placeNew(const Target& target, Temporary& temporary, const wxString& shown)
{
    const int folder = target.folder.get();
    if (::renameat2(folder, temporary.name().c_str(), folder, target.name.c_str(), RENAME_NOREPLACE) == 0) {
        temporary.renamed();
        return Outcome::ok();
    }
    // The temporary name goes with the temporary file.
    if (errno == EINVAL && ::linkat(folder, temporary.name().c_str(), folder, target.name.c_str(), 0) == 0)
        return Outcome::ok();
    return errno == EEXIST ? saveFailure(messages::kSaveChanged, shown, 0)
                           : saveFailure(messages::kSaveCannotReplace, shown, errno);
}

// Writes the content to a temporary file in the target's folder and renames it over the target.
Outcome replaceByRename(const Target& target, std::uint64_t length, const ContentWriter& writer,
                        const wxString& shown)
{
    const bool isNew = !target.file.valid();
    // The write limit (ulimit -f) would end the program half-way.
    if (!fileMayGrowTo(length))
        return saveFailure(messages::kSaveNoRoom, shown, EFBIG);
    if (!isNew && !mayReplaceInFolder(target))
        return rewriteInPlace(target, length, writer, shown);
    Temporary temporary(target.folder);
    // A new file gets what the kernel gives new files (umask, default ACL); the old content's
    // stand-in is private until it has the old file's owner.
    if (!temporary.create(isNew ? 0666 : 0600)) {
        if (!isNew && folderTakesNoNewFile(errno))
            return rewriteInPlace(target, length, writer, shown);
        return saveFailure(messages::kSaveNoTemporary, shown, errno);
    }
    mode_t mode = 0;
    if (!isNew) {
        switch (takeOver(temporary.fd(), target, &mode)) {
        case Takeover::Done:
            break;
        case Takeover::RewriteInPlace:
            temporary.discard();
            return rewriteInPlace(target, length, writer, shown);
        case Takeover::Failed:
            return saveFailure(messages::kSaveCannotKeepAttributes, shown, errno);
        }
    }
    const Outcome written = writeContent(temporary.fd(), length, writer, shown);
    if (!written.succeeded())
        return written;
    if (!isNew && ::fchmod(temporary.fd(), mode) != 0)
        return saveFailure(messages::kSaveCannotKeepAttributes, shown, errno);
    if (::fsync(temporary.fd()) != 0)
        return saveFailure(messages::kSaveCannotWrite, shown, errno);
    if (!temporary.giveName())
        return saveFailure(messages::kSaveNoTemporary, shown, errno);
    struct stat named;
    if (!isNew &&
        (!statName(target.folder, target.name, &named) || !sameFile(named, target.status)))
        return saveFailure(messages::kSaveChanged, shown, 0);
    const Outcome placed = isNew ? placeNew(target, temporary, shown) : renameInto(target, temporary, shown);
    if (!placed.succeeded())
        return placed;
    flushFolder(target.folder);
    return Outcome::ok();
}

}  // namespace

void removeUnfinishedFiles()
{
    const int folder = g_unfinished.folder.load();
    if (folder >= 0)
        ::unlinkat(folder, g_unfinished.name, 0);
}

Outcome replaceFile(const wxString& target, std::uint64_t length, const ContentWriter& writeContent)
{
    const wxCharBuffer path = target.fn_str();
    if (!path.data() || (path.length() == 0 && !target.empty()))
        return saveFailure(messages::kSaveCannotOpen, target, EILSEQ);
    Target opened;
    const Outcome found = openTarget(std::string(path.data(), path.length()), &opened, target);
    if (!found.succeeded())
        return found;
    const Outcome saved = opened.file.valid() && opened.status.st_nlink > 1
                              ? rewriteInPlace(opened, length, writeContent, target)
                              : replaceByRename(opened, length, writeContent, target);
    if (!saved.succeeded())
        removeCreatedEmpty(opened);
    return saved;
}
