// The steps of a save on Windows (replace_system.h), one file each: the target
// (replace_target_windows.cpp), the temporary files, the backup name and the table of both
// (replace_temporary_windows.cpp), the move into place (replace_move_windows.cpp) and the copy of a
// rewrite in place (replace_inplace_windows.cpp). The system opens the target, following links as it does for any
// program; what it opened is replaced in its real folder. ReplaceFileW keeps the old file's
// attributes, ACL, owner and alternate streams; MoveFileExW places a new file. A file with several
// names is rewritten in place from a staged copy that has a name until the copy into place is
// flushed, so that whatever ends the program, the whole new content can be found. Every file a
// save makes is in the registry that the handler of Ctrl+C or of a closed console empties.
#pragma once

#include "system/fileidentity.h"
#include "save/steps.h"

#include <wx/msw/wrapwin.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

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

// A step's failure with the system's error code.
StepEnd failedStep(const char* message, DWORD error);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What is saved to: the real path of the existing file, or the full path of a new one; for a
// rewrite in place, that file opened for writing too.
struct SystemTarget {
    std::wstring path;
    std::wstring folder;
    bool exists = false;
    BY_HANDLE_FILE_INFORMATION info{};
    Handle rewritten;
    std::uint64_t oldLength = 0;  // the length of the file opened for writing
};

// Whether `path` still names the file that was opened.
bool stillNamed(const SystemTarget& target);

std::wstring widened(const std::string& asciiName);
std::wstring pathIn(const std::wstring& folder, const std::string& asciiName);
std::wstring nameOf(const std::wstring& path);

// One slot of the registry, held while this lives. Its room is made when it is taken, so that
// showing a path, which happens inside work that the handler waits for, allocates nothing.
class RegisteredPath {
public:
    RegisteredPath();
    ~RegisteredPath();
    RegisteredPath(const RegisteredPath&) = delete;
    RegisteredPath& operator=(const RegisteredPath&) = delete;

    // False when every slot is taken.
    bool valid() const { return m_slot >= 0; }
    bool shown() const;

    // Shows the path to the handler, which deletes what it names from then on; false where it does
    // not fit. Only inside work that the handler waits for, so that no path appears after it looked.
    bool show(const std::wstring& path);
    void hide();

private:
    int m_slot;
};

// A new file under a unique name (temporaryName), deleted again unless it is left where it is. Its
// path is in the registry from before the file exists for as long as it may be deleted.
class Temporary {
public:
    Temporary() = default;
    ~Temporary() { discard(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Creates the file in the folder, named `start`, the prefix and six letters, open for `access`
    // and shared for deletion only (so that removeUnfinishedFiles can delete it while it is open).
    // A private one lets only the current user at it. False with the system's error code set.
    enum class Access { inherited, privateToUser };
    bool create(const std::wstring& folder, const std::wstring& start, const std::string& prefix,
                DWORD access, Access who);
    // Deletes the file unless it was left where it is.
    void discard();
    // Leaves the file where it is, for nobody to delete: moved into place, or holding content that
    // is nowhere else. Allocates nothing.
    void leave();
    // Leaves the file under its name for the user, out of the registry; its path goes to *path.
    // Allocates nothing.
    void leaveTo(std::wstring* path);

    HANDLE handle() const { return m_file.get(); }
    const std::wstring& path() const { return m_path; }
    void close() { m_file.close(); }

private:
    // Creates the file at m_path inside work that the handler waits for: it is in the registry
    // before the handler reads it, or not made. On a failure the path is someone else's, or
    // nothing: it is forgotten.
    bool createRegistered(DWORD access, SECURITY_ATTRIBUTES* attributes);

    RegisteredPath m_registered;
    Handle m_file;
    std::wstring m_path;
};

// The name that ReplaceFileW keeps the old file under until the new one is in place. It is in the
// registry, so that a copy of the old file left there goes; never while the old content is there
// and nowhere else.
class BackupName {
public:
    explicit BackupName(const std::wstring& folder);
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
    void settle(const std::wstring& target);

private:
    // Deletes what is under the name; a file that cannot go now stays in the registry, for the
    // handler or the next try.
    void removeLeftover();

    RegisteredPath m_registered;
    std::wstring m_path;
};

// A file a save makes; a replacement of an existing file has a backup name too.
struct SystemFile {
    std::unique_ptr<BackupName> backup;
    Temporary temporary;
    std::wstring
        keptCopy;  // a staged copy's path, left for the user where the copy failed part-way
};

// Writes all the bytes to the file at its position; 0 or the system's reason.
SystemError writeAllTo(HANDLE file, const char* data, std::size_t size);
// The system's reason for the last call's failure.
SystemError lastError();
bool seekTo(HANDLE file, std::uint64_t position);

// The folder for temporary files (%TEMP%); false where the system names none.
bool temporaryFolder(std::wstring* folder);
