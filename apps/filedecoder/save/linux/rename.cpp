// Replacing a file on Linux by renaming a complete, flushed temporary file over it.
#include "save/linux/helpers.h"

#include "messages.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Renames the temporary file over the target, which must still be the file that was opened.
StepEnd renameInto(const SystemTarget& target, Temporary& temporary)
{
    if (!target.stillNamed())
        return {messages::kSaveChanged, 0};
    const int folder = target.folder.get();
    if (::renameat(folder, temporary.name().c_str(), folder, target.name.c_str()) != 0) {
        return errno == EEXIST ? StepEnd{messages::kSaveChanged, 0}
                               : StepEnd{messages::kSaveCannotReplace, errno};
    }
    temporary.renamed();
    return kDone;
}

// A new file must not take the place of one that another program made meanwhile. File systems
// without that kind of rename (NFS) get a second name that fails where one exists, instead.
StepEnd placeNew(const SystemTarget& target, Temporary& temporary)
{
    const int folder = target.folder.get();
    if (::renameat2(folder, temporary.name().c_str(), folder, target.name.c_str(),
                    RENAME_NOREPLACE) == 0) {
        temporary.renamed();
        return kDone;
    }
    // The temporary name goes with the temporary file.
    if (errno == EINVAL &&
        ::linkat(folder, temporary.name().c_str(), folder, target.name.c_str(), 0) == 0)
        return kDone;
    return errno == EEXIST ? StepEnd{messages::kSaveChanged, 0}
                           : StepEnd{messages::kSaveCannotReplace, errno};
}

}  // namespace

// The old content's stand-in is private until it has the old file's owner; a new file gets what
// the kernel gives new files (umask, default ACL).
StepEnd createReplacement(const SystemTarget& target, FileHandle* temporary)
{
    FileHandle made(new SystemFile(target));
    if (!made->temporary.create(target.exists() ? 0600 : 0666))
        return {messages::kSaveNoTemporary, errno};
    *temporary = std::move(made);
    return kDone;
}

StepEnd placeReplacement(SystemTarget& target, SystemFile& temporary)
{
    if (!temporary.temporary.giveName())
        return {messages::kSaveNoTemporary, errno};
    const StepEnd placed = target.exists() ? renameInto(target, temporary.temporary)
                                           : placeNew(target, temporary.temporary);
    if (!placed.done())
        return placed;
    target.committed = true;
    flushFolder(target.folder);
    return kDone;
}
