// The replacement on Windows. The system opens the target, following links as it does for any
// program; what it opened is replaced in its real folder. ReplaceFileW keeps the old file's
// attributes, ACL, owner and alternate streams; MoveFileExW places a new file. A file with several
// names is rewritten in place from a staged copy that has a name until the copy into place is
// flushed, so that whatever ends the program, the whole new content can be found. Every file a
// save makes is in the registry that the handler of Ctrl+C or of a closed console empties.
#include "replace.h"

#include "fileidentity.h"
#include "messages.h"
#include "secret.h"
#include "replace_common.h"

#include <wx/msw/wrapwin.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace {

// Owns one file handle.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
    {
    }
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void close()
    {
        if (valid())
            ::CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE));
    }

private:
    HANDLE m_handle;
};

Outcome report(const char* message, const wxString& target, DWORD error)
{
    return saveFailure(message, target, static_cast<long>(error));
}

// A step's failure with the system's error code.
StepEnd failedStep(const char* message, DWORD error)
{
    return {message, static_cast<SystemError>(error)};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what the path names only to look at it; folders open too, so that they can be refused.
Handle openToInspect(const std::wstring& path)
{
    return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return fileIdentity(a) == fileIdentity(b);
}

std::wstring folderOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L"\\/"));
}

// The full path of the file the system opened, links resolved.
bool finalPath(HANDLE file, std::wstring* path)
{
    const DWORD size =
        ::GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0)
        return false;
    path->assign(size, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(file, &(*path)[0], size,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= size)
        return false;
    path->resize(length);
    return true;
}

}  // namespace

// What is saved to: the real path of the existing file, or the full path of a new one.
struct SystemTarget {
    std::wstring path;
    std::wstring folder;
    bool exists = false;
    BY_HANDLE_FILE_INFORMATION info{};
};

void SystemTargetDeleter::operator()(SystemTarget* target) const { delete target; }

Outcome openTarget(const wxString& shown, TargetHandle* opened)
{
    opened->reset(new SystemTarget);
    SystemTarget* target = opened->get();
    const std::wstring path = shown.ToStdWstring();
    const Handle file = openToInspect(path);
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        // A missing file is made new; a dangling link (its name is there) is refused.
        if (error == ERROR_FILE_NOT_FOUND &&
            ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
            std::wstring full(length, L'\0');
            if (length != 0 &&
                ::GetFullPathNameW(path.c_str(), length, &full[0], nullptr) < length) {
                full.resize(full.find(L'\0'));
                target->path = full;
                target->folder = folderOf(full);
                return Outcome::ok();
            }
        }
        return report(messages::kSaveCannotOpen, shown, error);
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.get(), &target->info) ||
        (target->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return report(messages::kSaveNotRegular, shown, 0);
    if (!finalPath(file.get(), &target->path))
        return report(messages::kSaveCannotOpen, shown, ::GetLastError());
    target->folder = folderOf(target->path);
    target->exists = true;
    return Outcome::ok();
}

bool mustRewriteInPlace(const SystemTarget& target)
{
    return target.exists && target.info.nNumberOfLinks > 1;
}

namespace {

// Whether `path` still names the file that was opened.
bool stillNamed(const SystemTarget& target)
{
    const Handle now(
        ::CreateFileW(target.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    return now.valid() && ::GetFileInformationByHandle(now.get(), &info) &&
           sameFile(info, target.info);
}

// A security descriptor that lets only the current user at a file, until the file takes the old
// file's own; null when the system cannot make one.
using LocalMemory = std::unique_ptr<void, decltype(&::LocalFree)>;
LocalMemory privateSecurity()
{
    LocalMemory none(nullptr, &::LocalFree);
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return none;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> user(new char[size]);
    LPWSTR sid = nullptr;
    const bool known =
        ::GetTokenInformation(token, TokenUser, user.get(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid);
    ::CloseHandle(token);
    if (!known)
        return none;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return none;
    return LocalMemory(descriptor, &::LocalFree);
}

std::wstring widened(const std::string& asciiName)
{
    return std::wstring(asciiName.begin(), asciiName.end());
}

std::wstring pathIn(const std::wstring& folder, const std::string& asciiName)
{
    return folder + L"\\" + widened(asciiName);
}

std::wstring nameOf(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

// The paths of the files that a save may leave behind, by registry slot, where the handler of
// Ctrl+C or of a closed console deletes them (removeUnfinishedFiles). Each slot's room is made the
// first time the slot is used and kept for the life of the program, so that the handler, on a
// thread of its own, never reads freed memory; a path is shown only while it is whole.
constexpr std::size_t kLongestPath = 32768;
struct UnfinishedFile {
    std::atomic<wchar_t*> path{nullptr};
    std::atomic<bool> shown{false};
};
UnfinishedFile g_unfinished[kUnfinishedSlots];

// One slot of the registry, held while this lives. Its room is made when it is taken, so that
// showing a path, which happens inside work that the handler waits for, allocates nothing.
class RegisteredPath {
public:
    RegisteredPath() : m_slot(takeUnfinishedSlot())
    {
        if (m_slot >= 0 && g_unfinished[m_slot].path.load() == nullptr)
            g_unfinished[m_slot].path = new wchar_t[kLongestPath];
    }
    ~RegisteredPath()
    {
        if (m_slot >= 0) {
            hide();
            giveBackUnfinishedSlot(m_slot);
        }
    }
    RegisteredPath(const RegisteredPath&) = delete;
    RegisteredPath& operator=(const RegisteredPath&) = delete;

    // False when every slot is taken.
    bool valid() const { return m_slot >= 0; }
    bool shown() const { return valid() && g_unfinished[m_slot].shown; }

    // Shows the path to the handler, which deletes what it names from then on; false where it does
    // not fit. Only inside work that the handler waits for, so that no path appears after it looked.
    bool show(const std::wstring& path)
    {
        UnfinishedFile& file = g_unfinished[m_slot];
        file.shown = false;
        if (path.size() >= kLongestPath)
            return false;
        path.copy(file.path.load(), path.size());
        file.path.load()[path.size()] = L'\0';
        file.shown = true;
        return true;
    }

    void hide()
    {
        if (valid())
            g_unfinished[m_slot].shown = false;
    }

private:
    int m_slot;
};

// A new file under a unique name (temporaryName), deleted again unless it is left where it is. Its
// path is in the registry from before the file exists for as long as it may be deleted.
class Temporary {
public:
    ~Temporary() { discard(); }

    // Creates the file in the folder, named `start`, the prefix and six letters, open for `access`
    // and shared for deletion only (so that removeUnfinishedFiles can delete it while it is open).
    // A private one lets only the current user at it. False with the system's error code set.
    bool create(const std::wstring& folder, const std::wstring& start, const std::string& prefix,
                DWORD access, bool isPrivate)
    {
        if (!m_registered.valid()) {
            ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return false;
        }
        LocalMemory security = isPrivate ? privateSecurity() : LocalMemory(nullptr, &::LocalFree);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
        std::string name;
        for (UnusedNames names(prefix); names.next(&name);) {
            m_path = folder + L"\\" + start + widened(name);
            if (createRegistered(access, security ? &attributes : nullptr))
                return true;
            if (::GetLastError() != ERROR_FILE_EXISTS)
                return false;
        }
        return false;
    }

    // Deletes the file unless it was left where it is.
    void discard()
    {
        m_file.close();
        if (!m_path.empty())
            ::DeleteFileW(m_path.c_str());
        leave();
    }

    // Leaves the file where it is, for nobody to delete: moved into place, or holding content that
    // is nowhere else. Allocates nothing.
    void leave()
    {
        m_file.close();
        m_registered.hide();
        m_path.clear();
    }

    // Leaves the file under its name for the user, out of the registry; its path goes to *path.
    // Allocates nothing.
    void leaveTo(std::wstring* path)
    {
        path->swap(m_path);
        leave();
    }

    HANDLE handle() const { return m_file.get(); }
    const std::wstring& path() const { return m_path; }
    void close() { m_file.close(); }

private:
    // Creates the file at m_path inside work that the handler waits for: it is in the registry
    // before the handler reads it, or not made. On a failure the path is someone else's, or
    // nothing: it is forgotten.
    bool createRegistered(DWORD access, SECURITY_ATTRIBUTES* attributes)
    {
        const WorkBeforeExit naming;
        if (!naming.allowed() || !m_registered.show(m_path)) {
            ::SetLastError(naming.allowed() ? ERROR_FILENAME_EXCED_RANGE : ERROR_OPERATION_ABORTED);
            m_path.clear();
            return false;
        }
        m_file = Handle(::CreateFileW(m_path.c_str(), access, FILE_SHARE_DELETE, attributes,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (m_file.valid())
            return true;
        m_registered.hide();
        m_path.clear();
        return false;
    }

    RegisteredPath m_registered;
    Handle m_file;
    std::wstring m_path;
};

// The name that ReplaceFileW keeps the old file under until the new one is in place. It is in the
// registry, so that a copy of the old file left there goes; never while the old content is there
// and nowhere else.
class BackupName {
public:
    explicit BackupName(const std::wstring& folder) : m_path(pathIn(folder, temporaryName())) {}
    ~BackupName() { removeLeftover(); }
    BackupName(const BackupName&) = delete;
    BackupName& operator=(const BackupName&) = delete;

    bool valid() const { return m_registered.valid(); }
    const std::wstring& path() const { return m_path; }

    // Before ReplaceFileW, inside work that the handler waits for; false where it does not fit.
    bool show() { return m_registered.show(m_path); }

    // After ReplaceFileW, whether it succeeded or not: what is under the name is a leftover copy
    // where the target has its name (with the old content or the new), and goes; elsewhere it is
    // the old content, and stays.
    void settle(const std::wstring& target)
    {
        if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
            removeLeftover();
        else
            m_registered.hide();
    }

private:
    // Deletes what is under the name; a file that cannot go now stays in the registry, for the
    // handler or the next try.
    void removeLeftover()
    {
        if (m_registered.shown() &&
            (::DeleteFileW(m_path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND))
            m_registered.hide();
    }

    RegisteredPath m_registered;
    std::wstring m_path;
};

// Only these mean that the folder takes no new file; every other failure is reported as it is.
bool folderTakesNoNewFile(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// Writes all the bytes to the file at its position; 0 or the system's reason.
SystemError writeAll(HANDLE file, const char* data, std::size_t size)
{
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD wrote = 0;
        if (!::WriteFile(file, data, piece, &wrote, nullptr) || wrote == 0) {
            const DWORD reason = ::GetLastError();
            return static_cast<SystemError>(reason != 0 ? reason : ERROR_WRITE_FAULT);
        }
        data += wrote;
        size -= wrote;
    }
    return 0;
}

// The system's reason for the last call's failure.
SystemError lastError() { return static_cast<SystemError>(::GetLastError()); }

LARGE_INTEGER offset(std::uint64_t value)
{
    LARGE_INTEGER large;
    large.QuadPart = static_cast<LONGLONG>(value);
    return large;
}

bool seekTo(HANDLE file, std::uint64_t position)
{
    return ::SetFilePointerEx(file, offset(position), nullptr, FILE_BEGIN) != 0;
}

// Empties a file for new content; 0 or the system's reason.
SystemError emptyFile(HANDLE file)
{
    return seekTo(file, 0) && ::SetEndOfFile(file) ? 0 : lastError();
}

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

// Puts the written temporary file in the old one's place. ReplaceFileW moves the old file to the
// backup name on its way: where it fails after that, the old file is still there to be moved back
// (without a backup name the system may leave it under a name of its own).
StepEnd replaceExisting(const SystemTarget& target, const Temporary& temporary, BackupName& backup)
{
    if (!stillNamed(target))
        return {messages::kSaveChanged, 0};
    if (!backup.show())
        return failedStep(messages::kSaveCannotReplace, ERROR_FILENAME_EXCED_RANGE);
    const bool replaced = ::ReplaceFileW(target.path.c_str(), temporary.path().c_str(),
                                         backup.path().c_str(), 0, nullptr, nullptr) != 0;
    const DWORD error = replaced ? 0 : ::GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        ::MoveFileExW(backup.path().c_str(), target.path.c_str(), MOVEFILE_WRITE_THROUGH);
    backup.settle(target.path);
    return replaced ? kDone : failedStep(messages::kSaveCannotReplace, error);
}

// Places the written temporary file under the new file's name, unless another program made a file
// there meanwhile.
StepEnd placeNew(const SystemTarget& target, const Temporary& temporary)
{
    if (::MoveFileExW(temporary.path().c_str(), target.path.c_str(), MOVEFILE_WRITE_THROUGH))
        return kDone;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return {messages::kSaveChanged, 0};
    return failedStep(messages::kSaveCannotReplace, error);
}

// The content goes to a temporary file in the target's folder, moved into the target's place at
// the commit.
class ReplaceByMove : public FileReplacement::Method {
public:
    explicit ReplaceByMove(TargetHandle target) : m_target(std::move(target)) {}

    // The old content's stand-in is private until it takes the old file's ACL; a new file gets
    // what its folder gives new files.
    Outcome create(const wxString& shown, bool* rewriteInstead)
    {
        if (m_target->exists) {
            m_backup = std::make_unique<BackupName>(m_target->folder);
            if (!m_backup->valid())
                return report(messages::kSaveNoTemporary, shown, ERROR_TOO_MANY_OPEN_FILES);
        }
        if (m_temporary.create(m_target->folder, std::wstring(), kTemporaryPrefix, GENERIC_WRITE,
                               m_target->exists)) {
            return Outcome::ok();
        }
        const DWORD error = ::GetLastError();
        *rewriteInstead = m_target->exists && folderTakesNoNewFile(error);
        return report(messages::kSaveNoTemporary, shown, error);
    }

    TargetHandle giveBackTarget() { return std::move(m_target); }

    SystemError write(const char* data, std::size_t size) override
    {
        return writeAll(m_temporary.handle(), data, size);
    }
    SystemError restart() override { return emptyFile(m_temporary.handle()); }

    Outcome commit(std::uint64_t, const wxString& shown) override
    {
        if (!::FlushFileBuffers(m_temporary.handle()))
            return report(messages::kSaveCannotWrite, shown, ::GetLastError());
        m_temporary.close();
        return outcomeOf(placeWhileTheEndWaits(), shown);
    }

private:
    // Moves the file into place as work that the end of the program waits for: a Ctrl+C meanwhile
    // neither deletes the file on its way nor ends the program with the old one under its backup
    // name alone.
    StepEnd placeWhileTheEndWaits()
    {
        const WorkBeforeExit placing;
        if (!placing.allowed())
            return failedStep(messages::kSaveCannotReplace,
                              ERROR_OPERATION_ABORTED);  // nothing changed
        const StepEnd end = m_target->exists ? replaceExisting(*m_target, m_temporary, *m_backup)
                                             : placeNew(*m_target, m_temporary);
        if (end.failure == nullptr)
            m_temporary.leave();
        return end;
    }

    TargetHandle m_target;
    std::unique_ptr<BackupName> m_backup;  // for an existing target
    Temporary m_temporary;
};

// The folder for temporary files (%TEMP%); false where the system names none.
bool temporaryFolder(std::wstring* folder)
{
    wchar_t path[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH)
        return false;
    folder->assign(path, length);
    if (!folder->empty() && (folder->back() == L'\\' || folder->back() == L'/'))
        folder->pop_back();
    return true;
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
        if (!copy.allowed())
            return failedStep(messages::kSaveCannotReplace,
                              ERROR_OPERATION_ABORTED);  // nothing changed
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

// No write limit here but the offsets' own.
SystemError growthRefusal(std::uint64_t length)
{
    return length <= static_cast<std::uint64_t>(INT64_MAX)
               ? 0
               : static_cast<SystemError>(ERROR_FILE_TOO_LARGE);
}

Outcome replaceByRename(TargetHandle& target, const wxString& shown, ReplacementMethod* method,
                        bool* rewriteInstead)
{
    auto byMove = std::make_unique<ReplaceByMove>(std::move(target));
    const Outcome created = byMove->create(shown, rewriteInstead);
    if (*rewriteInstead)
        target = byMove->giveBackTarget();
    else if (created.succeeded())
        *method = std::move(byMove);
    return created;
}

Outcome rewriteInPlace(TargetHandle& target, const wxString& shown, ReplacementMethod* method)
{
    auto inPlace = std::make_unique<RewriteInPlace>(std::move(target));
    const Outcome opened = inPlace->open(shown);
    if (opened.succeeded())
        *method = std::move(inPlace);
    return opened;
}

// Deletes the temporary files, the backups and the staged copies in the registry, once the work
// under way that must not be cut (a copy into place, a replacement, a file being named) is done.
void removeUnfinishedFiles()
{
    while (stopWorkBeforeExit())
        ::Sleep(10);
    for (const UnfinishedFile& file : g_unfinished) {
        if (file.shown)
            ::DeleteFileW(file.path.load());
    }
}
