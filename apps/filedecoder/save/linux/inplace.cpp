// The steps of a rewrite in place on Linux: the target opened for writing, the staged copy, and the
// copy from one to the other.
#include "save/linux/helpers.h"

#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Gives a file back its old length after a failure, as far as the system lets it: the failure
// reported is the first one, so this one's own result does not matter.
void cutBackTo(int fd, off_t length)
{
    [[maybe_unused]] const int ignored = ::ftruncate(fd, length);
}

// Reserves room for `length` bytes from the file's start, without changing its length where the
// file system can; elsewhere the file may grow, also when the reservation fails partway. 0 or the
// system's reason.
int reserveFromStart(int fd, off_t length)
{
    if (length <= 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    return ::posix_fallocate(fd, 0, length);
}

// Fills the buffer with the file's next bytes; 0 or the system's reason.
SystemError readAll(int fd, char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace

StepEnd openForRewrite(SystemTarget& target)
{
    const int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const char* name = target.name.c_str();
    // Reading too lets the C library reserve room on file systems without a reservation call.
    target.rewritten = Descriptor(::openat(target.folder.get(), name, O_RDWR | flags));
    if (!target.rewritten.valid() && errno == EACCES)
        target.rewritten = Descriptor(::openat(target.folder.get(), name, O_WRONLY | flags));
    struct stat opened;
    if (!target.rewritten.valid() || ::fstat(target.rewritten.get(), &opened) != 0)
        return {messages::kSaveCannotOpen, errno};
    if (!sameFile(opened, target.status))
        return {messages::kSaveChanged, 0};
    target.oldLength = opened.st_size;
    return kDone;
}

// It has no name while it is written (where the file system allows it, else a temporary one); its
// own comes once it holds the whole new content (nameStagedCopy).
StepEnd createStagedCopy(const SystemTarget& target, FileHandle* staged)
{
    FileHandle beside(new SystemFile(target));
    if (beside->temporary.create(0600)) {
        *staged = std::move(beside);
        return kDone;
    }
    if (!folderTakesNoNewFile(errno))
        return {messages::kSaveNoTemporary, errno};
    Descriptor temporaryFolder = openTemporaryFolder();
    if (!temporaryFolder.valid())
        return {messages::kSaveNoTemporary, errno};
    FileHandle elsewhere(new SystemFile(std::move(temporaryFolder)));
    if (!elsewhere->temporary.create(0600))
        return {messages::kSaveNoTemporary, errno};
    *staged = std::move(elsewhere);
    return kDone;
}

// The mark and the letters alone where the target's name would make the name too long.
StepEnd nameStagedCopy(SystemFile& staged, const SystemTarget& target)
{
    const std::string& name = target.name;
    if (!staged.temporary.giveName(stagedCopyKeepsTargetName(name.size())
                                       ? name + kStagedCopyMark
                                       : std::string(kStagedCopyMark)))
        return {messages::kSaveNoTemporary, errno};
    flushFolder(staged.temporary.folder());
    return kDone;
}

SystemError reserveRoom(SystemTarget& target, std::uint64_t length)
{
    const int file = target.rewritten.get();
    const int error = reserveFromStart(file, static_cast<off_t>(length));
    if (error != 0)
        cutBackTo(file, target.oldLength);  // gives back what was reserved or grown past its end
    return error;
}

SystemError copyIntoPlace(SystemFile& staged, SystemTarget& target, std::uint64_t length,
                          std::string& buffer)
{
    target.committed = true;
    const int from = staged.temporary.fd();
    const int file = target.rewritten.get();
    if (::lseek(from, 0, SEEK_SET) != 0)
        return errno;
    // The file is written from its start: nothing has moved its offset.
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
        if (const SystemError error = readAll(from, &buffer[0], now))
            return error;
        if (const SystemError error = writeAllTo(file, buffer.data(), now))
            return error;
        at += now;
    }
    return ::ftruncate(file, static_cast<off_t>(length)) == 0 && ::fsync(file) == 0 ? 0 : errno;
}

void keepStagedCopy(SystemFile& staged) { staged.temporary.keep(); }

// Its real folder as the kernel knows it.
wxString stagedCopyPath(const SystemFile& staged)
{
    std::string folder;
    if (!realPath(staged.temporary.folder().get(), &folder))
        folder = ".";
    return wxString((folder + "/" + staged.temporary.name()).c_str(), *wxConvFileName);
}

void removeStagedCopy(SystemFile& staged)
{
    staged.temporary.discard();
    flushFolder(staged.temporary.folder());
}
