// The replacement on Windows. The system opens the target, following links as it does for any
// program; what it opened is replaced in its real folder. ReplaceFileW keeps the old file's
// attributes, ACL, owner and alternate streams; MoveFileExW places a new file.
#include "replace.h"

#include "messages.h"
#include "replace_common.h"
#include "tempfile.h"

#include <wx/msw/wrapwin.h>

#include <io.h>
#include <sddl.h>

#include <atomic>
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

// What is saved to: the real path of the existing file, or the full path of a new one.
struct Target {
    std::wstring path;
    std::wstring folder;
    bool exists = false;
    BY_HANDLE_FILE_INFORMATION info{};
};

Outcome openTarget(const wxString& shown, Target* target)
{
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

// Whether `path` still names the file that was opened.
bool stillNamed(const Target& target)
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

// A short name, most likely unused, for a file in the folder.
std::wstring temporaryPath(const std::wstring& folder)
{
    const std::string name = temporaryName();
    return folder + L"\\" + std::wstring(name.begin(), name.end());
}

// A new file with a short unique name in the folder, deleted again unless it was moved into place.
// The path of the temporary file of the save in progress, where the handler of Ctrl+C or of a closed
// console can remove it (removeUnfinishedFiles).
wchar_t g_unfinishedPath[32768];
std::atomic<bool> g_hasUnfinished{false};

void remember(const std::wstring& path)
{
    g_hasUnfinished = false;
    const std::size_t length = path.copy(g_unfinishedPath, sizeof g_unfinishedPath / sizeof(wchar_t) - 1);
    g_unfinishedPath[length] = L'\0';
    g_hasUnfinished = true;
}

class Temporary {
public:
    ~Temporary()
    {
        m_file.close();
        if (!m_path.empty() && !m_moved)
            ::DeleteFileW(m_path.c_str());
        g_hasUnfinished = false;
    }

    // False with the system's error code set.
    bool create(const std::wstring& folder, bool isPrivate)
    {
        LocalMemory security = isPrivate ? privateSecurity() : LocalMemory(nullptr, &::LocalFree);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring path = temporaryPath(folder);
            // Shared for deletion only, so that removeUnfinishedFiles can delete it while it is open.
            m_file = Handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                          security ? &attributes : nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            if (m_file.valid()) {
                m_path = path;
                remember(path);
                return true;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS)
                return false;
        }
        return false;
    }

    HANDLE handle() const { return m_file.get(); }
    const std::wstring& path() const { return m_path; }
    void close() { m_file.close(); }
    void moved()
    {
        m_moved = true;
        g_hasUnfinished = false;
    }

private:
    Handle m_file;
    std::wstring m_path;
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

Outcome writeContent(HANDLE file, std::uint64_t length, const ContentWriter& writer, const wxString& shown)
{
    HandleSink sink(file);
    return writeWholeContent(sink, length, writer, shown);
}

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

// Copies the staged content over the file's old one, then cuts off what is left of the old one.
bool copyIntoPlace(HANDLE staged, HANDLE file, std::uint64_t length, long* error)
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
    if (!copyContent(length, read, target, error))
        return false;
    return (seekTo(file, length) && ::SetEndOfFile(file) && ::FlushFileBuffers(file)) || failed();
}

// Gives the file back its old length, and so the room reserved past it.
void restoreLength(HANDLE file, std::uint64_t oldLength)
{
    if (seekTo(file, oldLength))
        ::SetEndOfFile(file);
}

// Rewrites the file in place, so that every name of it shows the new content. The whole new content
// is staged first: until it is complete (the writer may stop or fail meanwhile) and the room for it
// is reserved, the file keeps its old bytes and its old length.
Outcome rewriteInPlace(const Target& target, std::uint64_t length, const ContentWriter& writer,
                       const wxString& shown)
{
    const Handle file(::CreateFileW(target.path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info))
        return report(messages::kSaveCannotOpen, shown, ::GetLastError());
    if (!sameFile(info, target.info))
        return report(messages::kSaveChanged, shown, 0);
    const int stagedFd = openAnonymousTemporaryFile();
    struct CloseOnExit {
        int fd;
        ~CloseOnExit()
        {
            if (fd >= 0)
                ::_close(fd);
        }
    } closeStaged{stagedFd};
    if (stagedFd < 0)
        return report(messages::kSaveNoTemporary, shown, ::GetLastError());
    const auto staged = reinterpret_cast<HANDLE>(::_get_osfhandle(stagedFd));
    const Outcome written = writeContent(staged, length, writer, shown);
    if (!written.succeeded())
        return written;
    const std::uint64_t oldLength = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // Lengthening the file makes the file system allocate the room (a file's allocation always
    // covers its length), so that a full disk fails before any byte changes.
    if (length > oldLength && !(seekTo(file.get(), length) && ::SetEndOfFile(file.get()))) {
        const DWORD error = ::GetLastError();
        restoreLength(file.get(), oldLength);
        return report(messages::kSaveNoRoom, shown, error);
    }
    // From here on a failure leaves the file partly rewritten.
    long error = 0;
    if (!copyIntoPlace(staged, file.get(), length, &error))
        return saveFailure(messages::kSaveInPlaceFailed, shown, error);
    return Outcome::ok();
}

// Puts the written temporary file in the old one's place. With a backup name, a failed replacement
// leaves both files where they were; the one case that leaves the old file under the backup name is
// undone.
Outcome replaceExisting(const Target& target, const Temporary& temporary, const wxString& shown)
{
    if (!stillNamed(target))
        return report(messages::kSaveChanged, shown, 0);
    const std::wstring backup = temporaryPath(target.folder);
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
Outcome placeNew(const Target& target, const Temporary& temporary, const wxString& shown)
{
    if (::MoveFileExW(temporary.path().c_str(), target.path.c_str(), MOVEFILE_WRITE_THROUGH))
        return Outcome::ok();
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return report(messages::kSaveChanged, shown, 0);
    return report(messages::kSaveCannotReplace, shown, error);
}

// Writes the content to a temporary file in the target's folder and moves it into the target's place.
Outcome replaceByMove(const Target& target, std::uint64_t length, const ContentWriter& writer,
                      const wxString& shown)
{
    Temporary temporary;
    // The old content's stand-in is private until it takes the old file's ACL; a new file gets what
    // its folder gives new files.
    if (!temporary.create(target.folder, target.exists)) {
        const DWORD error = ::GetLastError();
        if (target.exists && folderTakesNoNewFile(error))
            return rewriteInPlace(target, length, writer, shown);
        return report(messages::kSaveNoTemporary, shown, error);
    }
    const Outcome written = writeContent(temporary.handle(), length, writer, shown);
    if (!written.succeeded())
        return written;
    if (!::FlushFileBuffers(temporary.handle()))
        return report(messages::kSaveCannotWrite, shown, ::GetLastError());
    temporary.close();
    const Outcome placed = target.exists ? replaceExisting(target, temporary, shown)
                                         : placeNew(target, temporary, shown);
    if (placed.succeeded())
        temporary.moved();
    return placed;
}

}  // namespace

void removeUnfinishedFiles()
{
    if (g_hasUnfinished)
        ::DeleteFileW(g_unfinishedPath);
}

Outcome replaceFile(const wxString& target, std::uint64_t length, const ContentWriter& writeContent)
{
    Target opened;
    const Outcome found = openTarget(target, &opened);
    if (!found.succeeded())
        return found;
    return opened.exists && opened.info.nNumberOfLinks > 1
               ? rewriteInPlace(opened, length, writeContent, target)
               : replaceByMove(opened, length, writeContent, target);
}
