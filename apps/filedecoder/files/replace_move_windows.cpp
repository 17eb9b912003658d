// Replacing a file on Windows by moving a complete, flushed temporary file into its place.
#include "replace_windows.h"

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
        if (!placing.allowed())  // nothing changed
            return failedStep(messages::kSaveCannotReplace, ERROR_OPERATION_ABORTED);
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

}  // namespace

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
