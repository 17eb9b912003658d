// The replacement on Windows. The system opens the target, following links as it does for any
// program; what it opened is replaced in its real folder. ReplaceFileW keeps the old file's
// attributes, ACL, owner and alternate streams; MoveFileExW places a new file.
#include "replace.h"

#include "messages.h"
#include "secret.h"
#include "replace_common.h"
#include "tempfile.h"

#include <wx/msw/wrapwin.h>

#include <io.h>
#include <sddl.h>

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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what the path names only to look at it; folders open too, so that they can be refused.
Handle openToInspect(const std::wstring& path)
{
    return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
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

std::wstring pathIn(const std::wstring& folder, const std::string& name)
{
    return folder + L"\\" + std::wstring(name.begin(), name.end());
}

// The paths of the temporary files of the saves in progress, by registry slot, where the handler of
// Ctrl+C or of a closed console can remove them (removeUnfinishedFiles). Each slot's room is made
// the first time the slot is used and kept for the life of the program, so that the handler, on a
// thread of its own, never reads freed memory; a path is shown only while it is whole.
constexpr std::size_t kLongestPath = 32768;
struct UnfinishedFile {
    std::atomic<wchar_t*> path{nullptr};
    std::atomic<bool> shown{false};
};
UnfinishedFile g_unfinished[kUnfinishedSlots];

// Keeps `path` in the slot for the handler; false where it does not fit.
bool publish(int slot, const std::wstring& path)
{
    UnfinishedFile& file = g_unfinished[slot];
    file.shown = false;
    if (file.path.load() == nullptr)
        file.path = new wchar_t[kLongestPath];
    if (path.size() >= kLongestPath)
        return false;
    path.copy(file.path.load(), path.size());
    file.path.load()[path.size()] = L'\0';
    file.shown = true;
    return true;
}

void giveBackSlot(int slot)
{
    g_unfinished[slot].shown = false;
    giveBackUnfinishedSlot(slot);
}

// A new file with a short unique name in the folder, deleted again unless it was moved into place.
class Temporary {
public:
    ~Temporary() { discard(); }

    // False with the system's error code set.
    bool create(const std::wstring& folder, bool isPrivate)
    {
        LocalMemory security = isPrivate ? privateSecurity() : LocalMemory(nullptr, &::LocalFree);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
        m_slot = takeUnfinishedSlot();
        if (m_slot < 0) {
            ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return false;
        }
        return createWithUnusedName(
            [&](const std::string& name) {
                m_path = pathIn(folder, name);
                // A file made now is in the registry before the handler reads it, or not made.
                const WorkBeforeExit naming;
                if (!naming.allowed() || !publish(m_slot, m_path)) {
                    ::SetLastError(naming.allowed() ? ERROR_FILENAME_EXCED_RANGE : ERROR_OPERATION_ABORTED);
                    return false;
                }
                // Shared for deletion only, so that removeUnfinishedFiles can delete it while it is
                // open.
                m_file = Handle(::CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                              security ? &attributes : nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
                return m_file.valid();
            },
            [this] {
                const DWORD error = ::GetLastError();
                g_unfinished[m_slot].shown = false;
                m_path.clear();
                ::SetLastError(error);
                return error == ERROR_FILE_EXISTS;
            });
    }

    // Deletes the file unless it was moved into place.
    void discard()
    {
        m_file.close();
        if (!m_path.empty() && !m_moved)
            ::DeleteFileW(m_path.c_str());
        if (m_slot >= 0)
            giveBackSlot(std::exchange(m_slot, -1));
        m_path.clear();
    }

    HANDLE handle() const { return m_file.get(); }
    const std::wstring& path() const { return m_path; }
    void close() { m_file.close(); }
    void moved()
    {
        m_moved = true;
        discard();
    }

private:
    Handle m_file;
    std::wstring m_path;
    int m_slot = -1;
    bool m_moved = false;
};

// Only these mean that the folder takes no new file; every other failure is reported as it is.
bool folderTakesNoNewFile(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

class HandleSink : public FileSink {
public:
    explicit HandleSink(HANDLE file) : m_file(file) {}

protected:
    std::size_t writeSome(const char* data, std::size_t size, long* error) override
    {
        const DWORD piece = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD wrote = 0;
        if (::WriteFile(m_file, data, piece, &wrote, nullptr) && wrote > 0)
            return wrote;
        const DWORD reason = ::GetLastError();
        *error = static_cast<long>(reason != 0 ? reason : ERROR_WRITE_FAULT);
        return 0;
    }

private:
    HANDLE m_file;
};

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

// Empties a file for new content. False with the system's reason in *error.
bool emptyFile(HANDLE file, long* error)
{
    if (seekTo(file, 0) && ::SetEndOfFile(file))
        return true;
    *error = static_cast<long>(::GetLastError());
    return false;
}

// Copies the staged content over the file's old one through `buffer`, then cuts off what is left of
// the old one.
bool copyIntoPlace(HANDLE staged, HANDLE file, std::uint64_t length, std::string& buffer, long* error)
{
    const auto failed = [error] {
        *error = static_cast<long>(::GetLastError());
        return false;
    };
    if (!seekTo(staged, 0) || !seekTo(file, 0))
        return failed();
    const ReadPiece read = [staged, &failed](char* data, std::size_t size, long*) {
        DWORD got = 0;
        return (::ReadFile(staged, data, static_cast<DWORD>(size), &got, nullptr) && got == size) || failed();
    };
    HandleSink target(file);
    if (!copyContent(length, read, target, buffer, error))
        return false;
    return (seekTo(file, length) && ::SetEndOfFile(file) && ::FlushFileBuffers(file)) || failed();
}

// Gives the file back its old length, and so the room reserved past it.
void restoreLength(HANDLE file, std::uint64_t oldLength)
{
    if (seekTo(file, oldLength))
        ::SetEndOfFile(file);
}

// Puts the written temporary file in the old one's place. With a backup name, a failed replacement
// leaves both files where they were; the one case that leaves the old file under the backup name is
// undone.
Outcome replaceExisting(const SystemTarget& target, const Temporary& temporary, const wxString& shown)
{
    if (!stillNamed(target))
        return report(messages::kSaveChanged, shown, 0);
    const std::wstring backup = pathIn(target.folder, temporaryName());
    if (::ReplaceFileW(target.path.c_str(), temporary.path().c_str(), backup.c_str(), 0, nullptr,
                       nullptr)) {
        ::DeleteFileW(backup.c_str());
        return Outcome::ok();
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        ::MoveFileExW(backup.c_str(), target.path.c_str(), MOVEFILE_WRITE_THROUGH);
    return report(messages::kSaveCannotReplace, shown, error);
}

// Places the written temporary file under the new file's name, unless another program made a file
// there meanwhile.
Outcome placeNew(const SystemTarget& target, const Temporary& temporary, const wxString& shown)
{
    if (::MoveFileExW(temporary.path().c_str(), target.path.c_str(), MOVEFILE_WRITE_THROUGH))
        return Outcome::ok();
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return report(messages::kSaveChanged, shown, 0);
    return report(messages::kSaveCannotReplace, shown, error);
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
        if (m_temporary.create(m_target->folder, m_target->exists)) {
            m_sink = HandleSink(m_temporary.handle());
            return Outcome::ok();
        }
        const DWORD error = ::GetLastError();
        *rewriteInstead = m_target->exists && folderTakesNoNewFile(error);
        return report(messages::kSaveNoTemporary, shown, error);
    }

    TargetHandle giveBackTarget() { return std::move(m_target); }

    FileSink& sink() override { return m_sink; }
    bool restart(long* error) override { return emptyFile(m_temporary.handle(), error); }

    Outcome commit(std::uint64_t, const wxString& shown) override
    {
        if (!::FlushFileBuffers(m_temporary.handle()))
            return report(messages::kSaveCannotWrite, shown, ::GetLastError());
        m_temporary.close();
        const Outcome placed = m_target->exists ? replaceExisting(*m_target, m_temporary, shown)
                                                : placeNew(*m_target, m_temporary, shown);
        if (placed.succeeded())
            m_temporary.moved();
        return placed;
    }

private:
    TargetHandle m_target;
    Temporary m_temporary;
    HandleSink m_sink{INVALID_HANDLE_VALUE};
};

// Rewrites the file in place, so that every name of it shows the new content. The whole new content
// is staged first: until the commit, and until the room for it is reserved, the file keeps its old
// bytes and its old length.
class RewriteInPlace : public FileReplacement::Method {
public:
    explicit RewriteInPlace(TargetHandle target) : m_target(std::move(target)) {}
    ~RewriteInPlace() override
    {
        if (m_stagedFd >= 0)
            ::_close(m_stagedFd);
    }

    Outcome open(const wxString& shown)
    {
        m_file = Handle(::CreateFileW(m_target->path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!m_file.valid() || !::GetFileInformationByHandle(m_file.get(), &m_opened))
            return report(messages::kSaveCannotOpen, shown, ::GetLastError());
        if (!sameFile(m_opened, m_target->info))
            return report(messages::kSaveChanged, shown, 0);
        m_stagedFd = openAnonymousTemporaryFile();
        if (m_stagedFd < 0)
            return report(messages::kSaveNoTemporary, shown, ::GetLastError());
        m_staged = reinterpret_cast<HANDLE>(::_get_osfhandle(m_stagedFd));
        m_sink = HandleSink(m_staged);
        m_copyBuffer.bytes().resize(std::size_t{1} << 20);
        return Outcome::ok();
    }

    FileSink& sink() override { return m_sink; }
    bool restart(long* error) override { return emptyFile(m_staged, error); }

    Outcome commit(std::uint64_t length, const wxString& shown) override
    {
        const WorkBeforeExit copy;
        if (!copy.allowed())
            return report(messages::kSaveCannotReplace, shown, ERROR_OPERATION_ABORTED);
        const std::uint64_t oldLength =
            (std::uint64_t{m_opened.nFileSizeHigh} << 32) | m_opened.nFileSizeLow;
        // Lengthening the file makes the file system allocate the room (a file's allocation always
        // covers its length), so that a full disk fails before any byte changes.
        if (length > oldLength && !(seekTo(m_file.get(), length) && ::SetEndOfFile(m_file.get()))) {
            const DWORD error = ::GetLastError();
            restoreLength(m_file.get(), oldLength);
            return report(messages::kSaveNoRoom, shown, error);
        }
        // From here on a failure leaves the file partly rewritten.
        long error = 0;
        if (!copyIntoPlace(m_staged, m_file.get(), length, m_copyBuffer.bytes(), &error))
            return saveFailure(messages::kSaveInPlaceFailed, shown, error);
        return Outcome::ok();
    }

private:
    TargetHandle m_target;
    Handle m_file;
    BY_HANDLE_FILE_INFORMATION m_opened{};
    int m_stagedFd = -1;
    HANDLE m_staged = INVALID_HANDLE_VALUE;
    HandleSink m_sink{INVALID_HANDLE_VALUE};
    Secret m_copyBuffer;
};

}  // namespace

// No write limit here but the offsets' own.
bool fileMayGrowTo(std::uint64_t length, long* error)
{
    if (length <= static_cast<std::uint64_t>(INT64_MAX))
        return true;
    *error = static_cast<long>(ERROR_FILE_TOO_LARGE);
    return false;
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

void removeUnfinishedFiles()
{
    while (stopWorkBeforeExit())
        ::Sleep(10);
    for (const UnfinishedFile& file : g_unfinished) {
        if (file.shown)
            ::DeleteFileW(file.path.load());
    }
}
