// Rewriting a file in place on Linux, so that every name of it shows the new content: the whole new
// content is staged first, and copied over the old content only at the commit.
#include "replace_linux.h"

#include "endingsignals.h"
#include "messages.h"
#include "secret.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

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

// Copies the staged content over the file's old one through `buffer`, a piece at a time, then cuts
// off what is left of the old one; 0 or the system's reason. Allocates nothing.
SystemError copyIntoPlace(int staged, int file, std::uint64_t length, std::string& buffer)
{
    if (::lseek(staged, 0, SEEK_SET) != 0)
        return errno;
    // The file is written from its start: nothing has moved its offset.
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
        if (const SystemError error = readAll(staged, &buffer[0], now))
            return error;
        if (const SystemError error = writeAll(file, buffer.data(), now))
            return error;
        at += now;
    }
    return ::ftruncate(file, static_cast<off_t>(length)) == 0 && ::fsync(file) == 0 ? 0 : errno;
}

class RewriteInPlace : public FileReplacement::Method {
public:
    explicit RewriteInPlace(TargetHandle target) : m_target(std::move(target)) {}

    // Opens the file for writing, checked to be the target, and the file that stages the content.
    Outcome open(const wxString& shown)
    {
        const int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        const char* name = m_target->name.c_str();
        // Reading too lets the C library reserve room on file systems without a reservation call.
        m_file = Descriptor(::openat(m_target->folder.get(), name, O_RDWR | flags));
        if (!m_file.valid() && errno == EACCES)
            m_file = Descriptor(::openat(m_target->folder.get(), name, O_WRONLY | flags));
        if (!m_file.valid() || ::fstat(m_file.get(), &m_opened) != 0)
            return saveFailure(messages::kSaveCannotOpen, shown, errno);
        if (!sameFile(m_opened, m_target->status))
            return saveFailure(messages::kSaveChanged, shown, 0);
        if (!createStagedCopy())
            return saveFailure(messages::kSaveNoTemporary, shown, errno);
        m_copyBuffer.bytes().resize(kCopyPiece);  // now: the copy may not allocate
        return Outcome::ok();
    }

    SystemError write(const char* data, std::size_t size) override
    {
        return writeAll(m_staged->fd(), data, size);
    }

    SystemError restart() override { return emptyFile(m_staged->fd()); }

    // The copy into place is not stopped, by a signal either; a signal's handler on another thread
    // waits for it.
    Outcome commit(std::uint64_t length, const wxString& shown) override
    {
        const EndingSignalsHeld held;
        const StepEnd end = copyWhileTheEndWaits(length);
        if (end.failure == messages::kSaveInPlaceFailed)
            return inPlaceFailure(shown, stagedCopyPath(), end.error);
        return outcomeOf(end, shown);
    }

private:
    // The file that stages the new content, readable and writable by this user only, beside the
    // target: the same file system, so the same room. Where the target's folder takes no new file,
    // it is in the temporary folder. It has no name while it is written (where the file system
    // allows it, else a temporary one); its own comes once it holds the whole new content
    // (nameStagedCopy). False with errno.
    bool createStagedCopy()
    {
        m_staged = std::make_unique<Temporary>(m_target->folder);
        if (m_staged->create(0600))
            return true;
        if (!folderTakesNoNewFile(errno))
            return false;
        m_temporaryFolder = openTemporaryFolder();
        if (!m_temporaryFolder.valid())
            return false;
        m_staged = std::make_unique<Temporary>(m_temporaryFolder);
        return m_staged->create(0600);
    }

    // The staged copy's name: the target's name, kStagedCopyMark and six letters (the mark and the
    // letters alone where the name would be too long). False with errno.
    bool nameStagedCopy()
    {
        const std::string& name = m_target->name;
        return m_staged->giveName(stagedCopyKeepsTargetName(name.size()) ? name + kStagedCopyMark
                                                                         : std::string(kStagedCopyMark));
    }

    // Where the staged copy is, for the user: its real folder as the kernel knows it.
    wxString stagedCopyPath() const
    {
        std::string folder;
        if (!realPath(m_staged->folder().get(), &folder))
            folder = ".";
        return wxString((folder + "/" + m_staged->name()).c_str(), *wxConvFileName);
    }

    // Reserves the room and copies, counted as work that the end of the program waits for, so
    // without allocating.
    StepEnd copyWhileTheEndWaits(std::uint64_t length)
    {
        // The staged copy holds the whole new content, flushed, before it has its name, and it has its
        // name before the target is touched.
        if (::fsync(m_staged->fd()) != 0)
            return {messages::kSaveCannotWrite, errno};
        if (!nameStagedCopy())
            return {messages::kSaveNoTemporary, errno};
        flushFolder(m_staged->folder());
        const WorkBeforeExit copy;
        if (!copy.allowed())
            return {messages::kSaveCannotReplace, EINTR};  // nothing changed
        if (const int error = reserveRoom(m_file.get(), static_cast<off_t>(length), m_opened.st_size)) {
            cutBackTo(m_file.get(), m_opened.st_size);  // gives back what was reserved past its end
            return {messages::kSaveNoRoom, error};
        }
        // From here on a failure leaves the file partly rewritten.
        m_target->committed = true;
        if (const SystemError error =
                copyIntoPlace(m_staged->fd(), m_file.get(), length, m_copyBuffer.bytes())) {
            m_staged->keep();  // the one whole new content now: the handler must not remove it
            return {messages::kSaveInPlaceFailed, error};
        }
        // Its removal made to last too: a power cut after the save must not bring it back.
        m_staged->discard();
        flushFolder(m_staged->folder());
        return kDone;
    }

    TargetHandle m_target;
    Descriptor m_file;
    struct stat m_opened {};
    Descriptor m_temporaryFolder;  // where the staged copy is, when not beside the target
    std::unique_ptr<Temporary> m_staged;  // removed with this, once the copy is flushed or given up
    Secret m_copyBuffer;
};

}  // namespace

Outcome rewriteInPlace(TargetHandle& target, const wxString& shown, ReplacementMethod* method)
{
    auto inPlace = std::make_unique<RewriteInPlace>(std::move(target));
    const Outcome opened = inPlace->open(shown);
    if (opened.succeeded())
        *method = std::move(inPlace);
    return opened;
}
