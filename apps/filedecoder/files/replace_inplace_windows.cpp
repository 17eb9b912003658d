// Rewriting a file in place on Windows, so that every name of it shows the new content: the whole
// new content is staged first, and copied over the old content only at the commit.
#include "replace_windows.h"

#include "messages.h"
#include "secret.h"

#include <algorithm>
#include <memory>

namespace {

// Copies the staged content over the file's old one through `buffer`, a piece at a time, then cuts
// off what is left of the old one; 0 or the system's reason. Allocates nothing.
SystemError copyIntoPlace(HANDLE staged, HANDLE file, std::uint64_t length, std::string& buffer)
{
    if (!seekTo(staged, 0) || !seekTo(file, 0))
        return lastError();
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
        DWORD got = 0;
        if (!::ReadFile(staged, &buffer[0], static_cast<DWORD>(now), &got, nullptr) || got != now)
            return lastError();
        if (const SystemError error = writeAll(file, buffer.data(), now))
            return error;
        at += now;
    }
    return seekTo(file, length) && ::SetEndOfFile(file) && ::FlushFileBuffers(file) ? 0
                                                                                    : lastError();
}

// Gives the file back its old length, and so the room reserved past it.
void restoreLength(HANDLE file, std::uint64_t oldLength)
{
    if (seekTo(file, oldLength))
        ::SetEndOfFile(file);
}

// The start of the staged copy's name: the target's name where the whole name fits, else nothing.
std::wstring stagedNameStart(const std::wstring& targetName)
{
    return stagedCopyKeepsTargetName(targetName.size()) ? targetName : std::wstring();
}

// Rewrites the file in place, so that every name of it shows the new content. The whole new content
// is staged first: until the commit, and until the room for it is reserved, the file keeps its old
// bytes and its old length.
class RewriteInPlace : public FileReplacement::Method {
public:
    explicit RewriteInPlace(TargetHandle target) : m_target(std::move(target)) {}

    Outcome open(const wxString& shown)
    {
        m_file = Handle(::CreateFileW(m_target->path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!m_file.valid() || !::GetFileInformationByHandle(m_file.get(), &m_opened))
            return report(messages::kSaveCannotOpen, shown, ::GetLastError());
        if (!sameFile(m_opened, m_target->info))
            return report(messages::kSaveChanged, shown, 0);
        if (!createStagedCopy())
            return report(messages::kSaveNoTemporary, shown, ::GetLastError());
        m_copyBuffer.bytes().resize(kCopyPiece);  // now: the copy may not allocate
        return Outcome::ok();
    }

    SystemError write(const char* data, std::size_t size) override
    {
        return writeAll(m_staged.handle(), data, size);
    }
    SystemError restart() override { return emptyFile(m_staged.handle()); }

    // Once the copy is flushed, the staged copy goes; where it failed part-way, it stays, with the
    // whole new content.
    Outcome commit(std::uint64_t length, const wxString& shown) override
    {
        // The staged copy holds the whole new content on disk before the target is touched.
        if (!::FlushFileBuffers(m_staged.handle()))
            return report(messages::kSaveCannotWrite, shown, ::GetLastError());
        const StepEnd end = copyWhileTheEndWaits(length);
        if (end.failure == nullptr)
            m_staged.discard();
        if (end.failure == messages::kSaveInPlaceFailed)
            return inPlaceFailure(shown, wxString(m_keptCopy), end.error);
        return outcomeOf(end, shown);
    }

private:
    // The file that stages the new content, readable and writable by this user only, named after
    // the target (kStagedCopyMark) beside it: the same volume, so the same room. Where the
    // target's folder takes no new file, it is in the temporary folder. False with the system's
    // error code set.
    bool createStagedCopy()
    {
        const std::wstring start = stagedNameStart(nameOf(m_target->path));
        const std::string prefix = kStagedCopyMark;
        if (m_staged.create(m_target->folder, start, prefix, kStagedAccess, true))
            return true;
        std::wstring elsewhere;
        return folderTakesNoNewFile(::GetLastError()) && temporaryFolder(&elsewhere) &&
               m_staged.create(elsewhere, start, prefix, kStagedAccess, true);
    }

    // Reserves the room and copies, as work that the end of the program waits for, so without
    // allocating.
    StepEnd copyWhileTheEndWaits(std::uint64_t length)
    {
        const WorkBeforeExit copy;
        if (!copy.allowed())  // nothing changed
            return failedStep(messages::kSaveCannotReplace, ERROR_OPERATION_ABORTED);
        const std::uint64_t oldLength =
            (std::uint64_t{m_opened.nFileSizeHigh} << 32) | m_opened.nFileSizeLow;
        // Lengthening the file makes the file system allocate the room (a file's allocation always
        // covers its length), so that a full disk fails before any byte changes.
        if (length > oldLength && !(seekTo(m_file.get(), length) && ::SetEndOfFile(m_file.get()))) {
            const DWORD error = ::GetLastError();
            restoreLength(m_file.get(), oldLength);
            return failedStep(messages::kSaveNoRoom, error);
        }
        // From here on a failure leaves the file partly rewritten, and the staged copy is the one
        // whole new content: the handler must not delete it.
        if (const SystemError error =
                copyIntoPlace(m_staged.handle(), m_file.get(), length, m_copyBuffer.bytes())) {
            m_staged.leaveTo(&m_keptCopy);
            return {messages::kSaveInPlaceFailed, error};
        }
        return kDone;
    }

    static constexpr DWORD kStagedAccess = GENERIC_READ | GENERIC_WRITE;

    TargetHandle m_target;
    Handle m_file;
    BY_HANDLE_FILE_INFORMATION m_opened{};
    Temporary m_staged;
    std::wstring m_keptCopy;  // the staged copy, left for the user where the copy failed part-way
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
