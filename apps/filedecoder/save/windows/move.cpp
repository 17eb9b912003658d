// Replacing a file on Windows by moving a complete, flushed temporary file into its place.
#include "save/windows/helpers.h"
#include "system/workbeforeexit.h"

#include "messages.h"

#include <memory>

namespace {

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

}  // namespace

// The content goes to a temporary file in the target's folder, moved into the target's place at
// the commit. The old content's stand-in is private until it takes the old file's ACL; a new file
// gets what its folder gives new files.
StepEnd createReplacement(const SystemTarget& target, FileHandle* temporary)
{
    FileHandle made(new SystemFile);
    if (target.exists) {
        made->backup = std::make_unique<BackupName>(target.folder);
        if (!made->backup->valid())
            return failedStep(messages::kSaveNoTemporary, ERROR_TOO_MANY_OPEN_FILES);
    }
    // Over an existing file, private until ReplaceFileW gives it the old file's security.
    const Temporary::Access who =
        target.exists ? Temporary::Access::privateToUser : Temporary::Access::inherited;
    if (!made->temporary.create(target.folder, std::wstring(), kTemporaryPrefix, GENERIC_WRITE,
                                who))
        return failedStep(messages::kSaveNoTemporary, ::GetLastError());
    *temporary = std::move(made);
    return kDone;
}

// ReplaceFileW gives the new file what the old one is, as it moves it into place.
Takeover takeOver(SystemFile&, const SystemTarget&, SystemError* error)
{
    *error = 0;
    return Takeover::done;
}

SystemError settleMode(SystemFile&, const SystemTarget&) { return 0; }

// Moves the file into place as work that the end of the program waits for: a Ctrl+C meanwhile
// neither deletes the file on its way nor ends the program with the old one under its backup name
// alone.
StepEnd placeReplacement(SystemTarget& target, SystemFile& temporary)
{
    temporary.temporary.close();
    const WorkBeforeExit placing;
    if (!placing.allowed())  // nothing changed
        return failedStep(messages::kSaveCannotReplace, ERROR_OPERATION_ABORTED);
    const StepEnd end = target.exists
                            ? replaceExisting(target, temporary.temporary, *temporary.backup)
                            : placeNew(target, temporary.temporary);
    if (end.done())
        temporary.temporary.leave();
    return end;
}
