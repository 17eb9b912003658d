// The target of a save on Windows: what the system opened for the path, in its real folder.
#include "save/windows/helpers.h"

#include "messages.h"

StepEnd failedStep(const char* message, DWORD error)
{
    return {message, static_cast<SystemError>(error)};
}

namespace {

// Opens what the path names only to look at it; folders open too, so that they can be refused.
Handle openToInspect(const std::wstring& path)
{
    return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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

// The path made absolute, as the system would (no link followed).
bool fullPath(const std::wstring& path, std::wstring* full)
{
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    full->assign(length, L'\0');
    if (length == 0 || ::GetFullPathNameW(path.c_str(), length, &(*full)[0], nullptr) >= length)
        return false;
    full->resize(full->find(L'\0'));
    return true;
}

// Where the system cannot tell the final path (Wine's GetFinalPathNameByHandleW answers
// ERROR_MORE_DATA for any path beyond MAX_PATH, however large the buffer): the full path of the
// name, where the name itself is no link and names the file opened, so that the file is still
// replaced in its real folder.
bool fullPathOfNamedFile(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& opened,
                         std::wstring* full)
{
    const Handle named(
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    return named.valid() && ::GetFileInformationByHandle(named.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && sameFile(info, opened) &&
           fullPath(path, full);
}

}  // namespace

void SystemTargetDeleter::operator()(SystemTarget* target) const { delete target; }
void SystemFileDeleter::operator()(SystemFile* file) const { delete file; }

StepEnd openTarget(const wxString& shown, TargetHandle* opened)
{
    opened->reset(new SystemTarget);
    SystemTarget* target = opened->get();
    const std::wstring path = shown.ToStdWstring();
    const Handle file = openToInspect(path);
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        // A missing file is made new; a dangling link (its name is there) is refused.
        if (error == ERROR_FILE_NOT_FOUND &&
            ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
            fullPath(path, &target->path)) {
            target->folder = folderOf(target->path);
            return kDone;
        }
        return failedStep(messages::kSaveCannotOpen, error);
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.get(), &target->info) ||
        (target->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {messages::kSaveNotRegular, 0};
    if (!finalPath(file.get(), &target->path)) {
        const DWORD error = ::GetLastError();
        if (!fullPathOfNamedFile(path, target->info, &target->path))
            return failedStep(messages::kSaveCannotOpen, error);
    }
    target->folder = folderOf(target->path);
    target->exists = true;
    return kDone;
}

bool targetExists(const SystemTarget& target) { return target.exists; }

bool mustRewriteInPlace(const SystemTarget& target)
{
    return target.exists && target.info.nNumberOfLinks > 1;
}

bool stillNamed(const SystemTarget& target)
{
    const Handle now(
        ::CreateFileW(target.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    return now.valid() && ::GetFileInformationByHandle(now.get(), &info) &&
           sameFile(info, target.info);
}

// No write limit here but the offsets' own.
SystemError growthRefusal(std::uint64_t length)
{
    return length <= static_cast<std::uint64_t>(INT64_MAX)
               ? 0
               : static_cast<SystemError>(ERROR_FILE_TOO_LARGE);
}
