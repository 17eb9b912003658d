// The temporary files of a save on Windows, the backup name of ReplaceFileW, and the registry of
// their paths for the handler of Ctrl+C or of a closed console.
#include "save/windows/helpers.h"
#include "system/workbeforeexit.h"

#include <sddl.h>

#include <atomic>
#include <memory>

namespace {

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

}  // namespace

std::wstring widened(const std::string& asciiName)
{
    return std::wstring(asciiName.begin(), asciiName.end());
}

std::wstring pathIn(const std::wstring& folder, const std::string& asciiName)
{
    return folder + L"\\" + widened(asciiName);
}

std::wstring nameOf(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

RegisteredPath::RegisteredPath() : m_slot(takeUnfinishedSlot())
{
    if (m_slot >= 0 && g_unfinished[m_slot].path.load() == nullptr)
        g_unfinished[m_slot].path = new wchar_t[kLongestPath];
}

RegisteredPath::~RegisteredPath()
{
    if (m_slot >= 0) {
        hide();
        giveBackUnfinishedSlot(m_slot);
    }
}

bool RegisteredPath::shown() const { return valid() && g_unfinished[m_slot].shown; }

bool RegisteredPath::show(const std::wstring& path)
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

void RegisteredPath::hide()
{
    if (valid())
        g_unfinished[m_slot].shown = false;
}

bool Temporary::create(const std::wstring& folder, const std::wstring& start,
                       const std::string& prefix, DWORD access, Access who)
{
    if (!m_registered.valid()) {
        ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    LocalMemory security =
        who == Access::privateToUser ? privateSecurity() : LocalMemory(nullptr, &::LocalFree);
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

void Temporary::discard()
{
    m_file.close();
    if (!m_path.empty())
        ::DeleteFileW(m_path.c_str());
    leave();
}

void Temporary::leave()
{
    m_file.close();
    m_registered.hide();
    m_path.clear();
}

void Temporary::leaveTo(std::wstring* path)
{
    path->swap(m_path);
    leave();
}

bool Temporary::createRegistered(DWORD access, SECURITY_ATTRIBUTES* attributes)
{
    const WorkBeforeExit naming;
    if (!naming.allowed() || !m_registered.show(m_path)) {
        ::SetLastError(naming.allowed() ? ERROR_FILENAME_EXCED_RANGE : ERROR_OPERATION_ABORTED);
        m_path.clear();
        return false;
    }
    m_file = Handle(::CreateFileW(m_path.c_str(), access, FILE_SHARE_DELETE, attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (m_file.valid())
        return true;
    m_registered.hide();
    m_path.clear();
    return false;
}

BackupName::BackupName(const std::wstring& folder) : m_path(pathIn(folder, temporaryName())) {}

void BackupName::settle(const std::wstring& target)
{
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
        removeLeftover();
    else
        m_registered.hide();
}

void BackupName::removeLeftover()
{
    if (m_registered.shown() &&
        (::DeleteFileW(m_path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND))
        m_registered.hide();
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

bool folderTakesNoNewFile(SystemError error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

SystemError programEnding() { return static_cast<SystemError>(ERROR_OPERATION_ABORTED); }

SystemError writeAllTo(HANDLE file, const char* data, std::size_t size)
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

SystemError writeAll(SystemFile& file, const char* data, std::size_t size)
{
    return writeAllTo(file.temporary.handle(), data, size);
}

SystemError emptyFile(SystemFile& file)
{
    const HANDLE handle = file.temporary.handle();
    return seekTo(handle, 0) && ::SetEndOfFile(handle) ? 0 : lastError();
}

SystemError flushFile(SystemFile& file)
{
    return ::FlushFileBuffers(file.temporary.handle()) ? 0 : lastError();
}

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
