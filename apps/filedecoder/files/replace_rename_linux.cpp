// Replacing a file on Linux by renaming a complete, flushed temporary file over it.
#include "replace_linux.h"

#include "messages.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Renames the temporary file over the target, which must still be the file that was opened.
Outcome renameInto(const SystemTarget& target, Temporary& temporary, const wxString& shown)
{
    if (!target.stillNamed())
        return saveFailure(messages::kSaveChanged, shown, 0);
    const int folder = target.folder.get();
    if (::renameat(folder, temporary.name().c_str(), folder, target.name.c_str()) != 0) {
        return errno == EEXIST ? saveFailure(messages::kSaveChanged, shown, 0)
                               : saveFailure(messages::kSaveCannotReplace, shown, errno);
    }
    temporary.renamed();
    return Outcome::ok();
}

// A new file must not take the place of one that another program made meanwhile. File systems
// without that kind of rename (NFS) get a second name that fails where one exists, instead.
Outcome placeNew(const SystemTarget& target, Temporary& temporary, const wxString& shown)
{
    const int folder = target.folder.get();
    if (::renameat2(folder, temporary.name().c_str(), folder, target.name.c_str(), RENAME_NOREPLACE) == 0) {
        temporary.renamed();
        return Outcome::ok();
    }
    // The temporary name goes with the temporary file.
    if (errno == EINVAL && ::linkat(folder, temporary.name().c_str(), folder, target.name.c_str(), 0) == 0)
        return Outcome::ok();
    return errno == EEXIST ? saveFailure(messages::kSaveChanged, shown, 0)
                           : saveFailure(messages::kSaveCannotReplace, shown, errno);
}

class ReplaceByRename : public FileReplacement::Method {
public:
    explicit ReplaceByRename(TargetHandle target)
        : m_target(std::move(target)), m_temporary(m_target->folder)
    {
    }

    // The temporary file, with the old file's owner and attributes. A new file gets what the
    // kernel gives new files (umask, default ACL); the old content's stand-in is private until it
    // has the old file's owner.
    Outcome create(const wxString& shown, bool* rewriteInstead)
    {
        const bool isNew = !m_target->exists();
        if (!m_temporary.create(isNew ? 0666 : 0600)) {
            *rewriteInstead = !isNew && folderTakesNoNewFile(errno);
            return saveFailure(messages::kSaveNoTemporary, shown, errno);
        }
        if (isNew)
            return Outcome::ok();
        switch (takeOver(m_temporary.fd(), *m_target, &m_mode)) {
        case Takeover::done:
            return Outcome::ok();
        case Takeover::rewriteInPlace:
            *rewriteInstead = true;
            return Outcome::ok();
        case Takeover::failed:
            break;
        }
        return saveFailure(messages::kSaveCannotKeepAttributes, shown, errno);
    }

    // The target, for a rewrite in place after all.
    TargetHandle giveBackTarget()
    {
        m_temporary.discard();
        return std::move(m_target);
    }

    SystemError write(const char* data, std::size_t size) override
    {
        return writeAll(m_temporary.fd(), data, size);
    }

    SystemError restart() override { return emptyFile(m_temporary.fd()); }

    Outcome commit(std::uint64_t, const wxString& shown) override
    {
        const bool isNew = !m_target->exists();
        if (!isNew && ::fchmod(m_temporary.fd(), m_mode) != 0)
            return saveFailure(messages::kSaveCannotKeepAttributes, shown, errno);
        if (::fsync(m_temporary.fd()) != 0)
            return saveFailure(messages::kSaveCannotWrite, shown, errno);
        if (!m_temporary.giveName())
            return saveFailure(messages::kSaveNoTemporary, shown, errno);
        const Outcome placed = isNew ? placeNew(*m_target, m_temporary, shown)
                                     : renameInto(*m_target, m_temporary, shown);
        if (!placed.succeeded())
            return placed;
        m_target->committed = true;
        flushFolder(m_target->folder);
        return Outcome::ok();
    }

private:
    TargetHandle m_target;
    Temporary m_temporary;
    mode_t m_mode = 0;
};

}  // namespace

Outcome replaceByRename(TargetHandle& target, const wxString& shown, ReplacementMethod* method,
                        bool* rewriteInstead)
{
    auto byRename = std::make_unique<ReplaceByRename>(std::move(target));
    const Outcome created = byRename->create(shown, rewriteInstead);
    if (*rewriteInstead)
        target = byRename->giveBackTarget();
    else if (created.succeeded())
        *method = std::move(byRename);
    return created;
}
