// The steps of a save on Linux (replace_system.h), one file each: the target
// (replace_target_linux.cpp), the temporary file and the table of names that signal handlers clean
// up from (replace_temporary_linux.cpp), owner, mode and attributes (replace_ownership_linux.cpp),
// the rename (replace_rename_linux.cpp) and the copy of a rewrite in place
// (replace_inplace_linux.cpp). The kernel
// resolves every path, so its link protections, ".." handling and loop detection apply; after that
// the program works only on what the kernel opened.
#pragma once

#include "system/fileidentity.h"
#include "system/workbeforeexit.h"
#include "save/steps.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

// Owns one file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool statName(const Descriptor& folder, const std::string& name, struct stat* status);
// A path that names an open descriptor: the kernel follows it to exactly what was opened.
std::string descriptorPath(int fd);
// The path of what a descriptor opened, as the kernel knows it. False with errno.
bool realPath(int fd, std::string* path);

// What is saved to: a name in its real folder, and the regular file the kernel opened under that
// name (none for a new file); for a rewrite in place, that file opened for writing too.
struct SystemTarget {
    Descriptor folder;
    std::string name;
    Descriptor file;
    struct stat status {};
    Descriptor rewritten;
    off_t oldLength = 0;        // the length of the file opened for writing
    bool createdEmpty = false;  // made by following a dangling link; removed again on failure
    bool committed = false;     // the new content is in its place

    bool exists() const { return file.valid(); }
    // Whether the name still leads to the file that was opened.
    bool stillNamed() const;
    // Removes the file made by following a dangling link, if it is still that empty file.
    void removeIfCreatedEmpty() const;
};

// Writes all the bytes to a descriptor at its offset; 0 or the system's reason.
SystemError writeAllTo(int fd, const char* data, std::size_t size);

// A new file for the new content, removed again unless it was renamed into place. Where the file
// system allows it, it has no name until it is complete, so that nothing is left behind whatever
// ends the program; elsewhere it has a short unique name from the start, kept in the registry that
// removeUnfinishedFiles empties.
class Temporary {
public:
    explicit Temporary(const Descriptor& folder) : m_folder(folder) {}
    ~Temporary();
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Creates the file with `mode`, open for reading and writing, without a name where the file
    // system allows it (else under a temporary name). False with errno.
    bool create(mode_t mode);
    // Creates the file with `mode` under a name that starts with `prefix` (temporaryName), open for
    // reading and writing. False with errno.
    bool createNamed(mode_t mode, const std::string& prefix);
    // Gives the file a name that starts with `prefix` (temporaryName), where it has none or one of
    // another start: a file made without a name is linked, one made under a name is renamed. False
    // with errno.
    bool giveName(const std::string& prefix = kTemporaryPrefix);
    // Removes the file, unless it was renamed into place or kept, or its name now leads elsewhere.
    void discard();
    void renamed();
    // Leaves the file under its name for the user, out of the registry. Allocates nothing.
    void keep();

    int fd() const { return m_file.get(); }
    const Descriptor& folder() const { return m_folder; }
    const std::string& name() const { return m_name; }

private:
    // One try of createNamed, linking a file without a name, or renaming: under `name`.
    bool createUnder(const std::string& name, mode_t mode);
    bool linkUnder(const std::string& opened, const std::string& name);
    bool renameTo(const std::string& old, const std::string& name);
    bool takeName(const std::string& name, const WorkBeforeExit& naming);
    bool rename(const std::string& prefix);
    void forgetName();
    // Takes the name out of the registry, keeping it. Allocates nothing.
    void leaveRegistry();

    const Descriptor& m_folder;
    Descriptor m_file;
    std::string m_name;
    int m_registered = -1;  // its slot in the registry
    bool m_renamed = false;
};

// A file a save makes, in the target's folder or in one of its own.
struct SystemFile {
    explicit SystemFile(const SystemTarget& target) : temporary(target.folder) {}
    explicit SystemFile(Descriptor folder) : elsewhere(std::move(folder)), temporary(elsewhere) {}

    Descriptor elsewhere;  // its folder, where not the target's
    Temporary temporary;
    mode_t mode = 0;  // what a replacement of an existing file gets once written
};

// The folder for temporary files (TMPDIR, else /tmp), opened; invalid with errno.
Descriptor openTemporaryFolder();

// Makes a folder's entries (a file made or renamed there) last through a crash, where it can.
void flushFolder(const Descriptor& folder);

// Whether the folder lets this process rename over the file: a sticky folder (such as /tmp) lets
// only the folder's or the file's owner remove it.
bool mayReplaceInFolder(const SystemTarget& target);
