// Replacing a file by renaming a complete, flushed temporary file over it (a move on Windows).
#include "save/ways.h"

#include "messages.h"

// A new file gets what the system gives new files; the old content's stand-in is private until it
// has what the old file is.
Outcome startByRename(SaveInProgress& save, const wxString& shown, bool* rewriteInstead)
{
    save.way = SaveInProgress::Way::rename;
    const bool isNew = !targetExists(*save.target);
    const StepEnd created = createReplacement(*save.target, &save.content);
    if (!created.done()) {
        *rewriteInstead = !isNew && folderTakesNoNewFile(created.error);
        return outcomeOf(created, shown);
    }
    if (isNew)
        return Outcome::ok();
    SystemError error = 0;
    switch (takeOver(*save.content, *save.target, &error)) {
    case Takeover::done:
        return Outcome::ok();
    case Takeover::rewriteInPlace:
        *rewriteInstead = true;
        save.content.reset();
        return Outcome::ok();
    case Takeover::failed:
        break;
    }
    return saveFailure(messages::kSaveCannotKeepAttributes, shown, error);
}

Outcome commitByRename(SaveInProgress& save, const wxString& shown)
{
    SystemFile& temporary = *save.content;
    if (const SystemError error = settleMode(temporary, *save.target))
        return saveFailure(messages::kSaveCannotKeepAttributes, shown, error);
    if (const SystemError error = flushFile(temporary))
        return saveFailure(messages::kSaveCannotWrite, shown, error);
    return outcomeOf(placeReplacement(*save.target, temporary), shown);
}
