// The steps of a rewrite in place on Windows: the target opened for writing, the staged copy, and
// the copy from one to the other.
#include "save/windows/helpers.h"

#include "messages.h"

#include <algorithm>

namespace {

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

constexpr DWORD kStagedAccess = GENERIC_READ | GENERIC_WRITE;

}  // namespace

StepEnd openForRewrite(SystemTarget& target)
{
    target.rewritten = Handle(::CreateFileW(target.path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION opened;
    if (!target.rewritten.valid() || !::GetFileInformationByHandle(target.rewritten.get(), &opened))
        return failedStep(messages::kSaveCannotOpen, ::GetLastError());
    if (!sameFile(opened, target.info))
        return {messages::kSaveChanged, 0};
    target.oldLength = (std::uint64_t{opened.nFileSizeHigh} << 32) | opened.nFileSizeLow;
    return kDone;
}

// Named after the target (kStagedCopyMark) from the start, so that whatever ends the program, the
// whole new content can be found.
StepEnd createStagedCopy(const SystemTarget& target, FileHandle* staged)
{
    FileHandle made(new SystemFile);
    const std::wstring start = stagedNameStart(nameOf(target.path));
    const std::string prefix = kStagedCopyMark;
    std::wstring elsewhere;
    if (made->temporary.create(target.folder, start, prefix, kStagedAccess,
                               Temporary::Access::privateToUser) ||
        (folderTakesNoNewFile(lastError()) && temporaryFolder(&elsewhere) &&
         made->temporary.create(elsewhere, start, prefix, kStagedAccess,
                                Temporary::Access::privateToUser))) {
        *staged = std::move(made);
        return kDone;
    }
    return failedStep(messages::kSaveNoTemporary, ::GetLastError());
}

// It has had its name since it was made.
StepEnd nameStagedCopy(SystemFile&, const SystemTarget&) { return kDone; }

// Lengthening the file makes the file system allocate the room (a file's allocation always covers
// its length).
SystemError reserveRoom(SystemTarget& target, std::uint64_t length)
{
    const HANDLE file = target.rewritten.get();
    if (length <= target.oldLength || (seekTo(file, length) && ::SetEndOfFile(file)))
        return 0;
    const SystemError error = lastError();
    restoreLength(file, target.oldLength);
    return error;
}

SystemError copyIntoPlace(SystemFile& staged, SystemTarget& target, std::uint64_t length,
                          std::string& buffer)
{
    const HANDLE from = staged.temporary.handle();
    const HANDLE file = target.rewritten.get();
    if (!seekTo(from, 0) || !seekTo(file, 0))
        return lastError();
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
        DWORD got = 0;
        if (!::ReadFile(from, &buffer[0], static_cast<DWORD>(now), &got, nullptr) || got != now)
            return lastError();
        if (const SystemError error = writeAllTo(file, buffer.data(), now))
            return error;
        at += now;
    }
    return seekTo(file, length) && ::SetEndOfFile(file) && ::FlushFileBuffers(file) ? 0
                                                                                    : lastError();
}

void keepStagedCopy(SystemFile& staged) { staged.temporary.leaveTo(&staged.keptCopy); }

wxString stagedCopyPath(const SystemFile& staged) { return wxString(staged.keptCopy); }

void removeStagedCopy(SystemFile& staged) { staged.temporary.discard(); }
