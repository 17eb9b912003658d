// Rewriting a file in place, so that every name of it shows the new content: the whole new content
// is staged first, and copied over the old content only at the commit. Until the room for it is
// reserved, the file keeps its old bytes and its old length.
#include "save/ways.h"

#include "system/endingsignals.h"
#include "system/workbeforeexit.h"
#include "messages.h"

namespace {

// Reserves the room and copies, counted as work that the end of the program waits for, so without
// allocating. The staged copy holds the whole new content, flushed, and has its name before the
// target is touched; where the copy fails part-way it is left for the user, the one whole new
// content.
StepEnd copyWhileTheEndWaits(SaveInProgress& save, std::uint64_t length)
{
    SystemFile& staged = *save.content;
    if (const SystemError error = flushFile(staged))
        return {messages::kSaveCannotWrite, error};
    if (const StepEnd named = nameStagedCopy(staged, *save.target); !named.done())
        return named;
    const WorkBeforeExit copy;
    if (!copy.allowed())
        return {messages::kSaveCannotReplace, programEnding()};  // nothing changed
    if (const SystemError error = reserveRoom(*save.target, length))
        return {messages::kSaveNoRoom, error};
    // From here on a failure leaves the file partly rewritten.
    if (const SystemError error =
            copyIntoPlace(staged, *save.target, length, save.copyBuffer.bytes())) {
        keepStagedCopy(staged);
        return {messages::kSaveInPlaceFailed, error, Failure::saveInPlaceFailed};
    }
    removeStagedCopy(staged);
    return kDone;
}

}  // namespace

Outcome startInPlace(SaveInProgress& save, const wxString& shown)
{
    save.way = SaveInProgress::Way::inPlace;
    if (const StepEnd opened = openForRewrite(*save.target); !opened.done())
        return outcomeOf(opened, shown);
    if (const StepEnd created = createStagedCopy(*save.target, &save.content); !created.done())
        return outcomeOf(created, shown);
    save.copyBuffer.bytes().resize(kCopyPiece);  // now: the copy may not allocate
    return Outcome::ok();
}

// The copy into place is not stopped, by a signal either; a signal's handler on another thread
// waits for it.
Outcome commitInPlace(SaveInProgress& save, std::uint64_t length, const wxString& shown)
{
    const EndingSignalsHeld held;
    const StepEnd end = copyWhileTheEndWaits(save, length);
    if (!end.done() && end.kind == Failure::saveInPlaceFailed)
        return inPlaceFailure(shown, stagedCopyPath(*save.content), end.error);
    return outcomeOf(end, shown);
}
