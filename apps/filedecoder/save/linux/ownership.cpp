// Owner, group, mode and extended attributes of a replaced file on Linux: the new file keeps the
// old one's where the system lets this process give them, and nobody gains an access they lacked.
#include "save/linux/helpers.h"

#include <cerrno>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

bool hasCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, capabilities) != 0)
        return ::geteuid() == 0;
    return (capabilities[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

// Whether this process may keep set-user-ID and set-group-ID bits on new content: the kernel clears
// them on a write by a process without CAP_FSETID, and a replacement does as a write does.
bool mayKeepSetIdBits() { return hasCapability(CAP_FSETID); }

// The old mode, less what a changed owner or group must not get: set-id bits stay with their
// owner and group, and only where the saving process may keep them; a new group gets no more than
// everybody else had.
mode_t replacementMode(mode_t old, bool ownerKept, bool groupKept)
{
    mode_t mode = old & 07777;
    if (!mayKeepSetIdBits())
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (ownerKept && groupKept)
        return mode;
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!groupKept)
        mode &= ~static_cast<mode_t>(S_IRWXG) | ((mode & S_IRWXO) << 3);
    return mode;
}

// Reads one list or value of extended attributes, growing `buffer` to its size. False with errno.
template <typename Read>
bool readAttributeData(std::vector<char>* buffer, Read read)
{
    const ssize_t size = read(nullptr, 0);
    if (size < 0)
        return false;
    buffer->resize(static_cast<std::size_t>(size));
    const ssize_t got = read(buffer->data(), buffer->size());
    if (got < 0)
        return false;
    buffer->resize(static_cast<std::size_t>(got));
    return true;
}

// Copies the extended attributes (ACLs among them), except file capabilities: the kernel drops
// those too whenever a file's content changes. A file system without them has nothing to copy, and
// an attribute the new file's file system does not take is left out. False with errno.
bool copyAttributes(int from, int to)
{
    const std::string source = descriptorPath(from);
    std::vector<char> names;
    if (!readAttributeData(&names, [&](char* list, std::size_t size) {
            return ::listxattr(source.c_str(), list, size);
        }))
        return errno == ENOTSUP;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();
         at += std::char_traits<char>::length(&names[at]) + 1) {
        const char* name = &names[at];
        if (std::string(name) == "security.capability")
            continue;
        if (!readAttributeData(&value, [&](char* data, std::size_t size) {
                return ::getxattr(source.c_str(), name, data, size);
            }))
            return false;
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0 && errno != ENOTSUP)
            return false;
    }
    return true;
}

}  // namespace

bool mayReplaceInFolder(const SystemTarget& target)
{
    struct stat folder;
    if (::fstat(target.folder.get(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0)
        return true;
    const uid_t user = ::geteuid();
    return user == folder.st_uid || user == target.status.st_uid || hasCapability(CAP_FOWNER);
}

namespace {

// takeOver, with errno for a failure.
Takeover takeOverOrErrno(int temporary, const SystemTarget& target, mode_t* mode)
{
    const struct stat& old = target.status;
    struct stat made;
    if (::fstat(temporary, &made) != 0)
        return Takeover::failed;
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
        // Only root may give a file away; anyone may pass it on to one of their groups. What the
        // system allowed is read back below, so a refusal needs no handling here.
        if (::fchown(temporary, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int groupOnly =
                ::fchown(temporary, static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fstat(temporary, &made) != 0)
            return Takeover::failed;
    }
    const bool ownerKept = made.st_uid == old.st_uid;
    *mode = replacementMode(old.st_mode, ownerKept, made.st_gid == old.st_gid);
    if (!ownerKept && (*mode & S_IROTH) == 0)
        return Takeover::rewriteInPlace;
    if (!copyAttributes(target.file.get(), temporary))
        return folderTakesNoNewFile(errno) ? Takeover::rewriteInPlace : Takeover::failed;
    return Takeover::done;
}

}  // namespace

Takeover takeOver(SystemFile& temporary, const SystemTarget& target, SystemError* error)
{
    const Takeover taken = takeOverOrErrno(temporary.temporary.fd(), target, &temporary.mode);
    *error = taken == Takeover::failed ? errno : 0;
    return taken;
}

SystemError settleMode(SystemFile& temporary, const SystemTarget& target)
{
    return !target.exists() || ::fchmod(temporary.temporary.fd(), temporary.mode) == 0 ? 0 : errno;
}
