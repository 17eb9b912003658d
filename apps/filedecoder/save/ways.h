// The two ways of putting new content in a target's place, shared by every system: renaming a
// temporary file over it (replace_rename.cpp), or rewriting it in place from a staged copy
// (replace_inplace.cpp). FileReplacement (replace.cpp) chooses one when the target is opened; each
// takes the system's steps (replace_system.h) in its order.
#pragma once

#include "save/steps.h"
#include "base/secret.h"

// A save under way. Destroyed uncommitted, it leaves the target as it was and removes the file it
// made.
struct SaveInProgress {
    enum class Way { rename, inPlace };

    explicit SaveInProgress(TargetHandle opened) : target(std::move(opened)) {}

    Way way = Way::rename;
    TargetHandle target;
    FileHandle content;  // takes the new content; gone before the target it lies beside
    Secret copyBuffer;   // a rewrite in place copies through this, made beforehand
};

// Creates the temporary file that takes the target's place. Where that cannot keep what the target
// is (its folder takes no new file, its owner would lose access), *rewriteInstead is set, and the
// save is left to startInPlace.
Outcome startByRename(SaveInProgress& save, const wxString& shown, bool* rewriteInstead);
// Puts the written temporary file in the target's place, flushed first.
Outcome commitByRename(SaveInProgress& save, const wxString& shown);

// Opens the target for writing and creates the staged copy that takes the whole new content first.
Outcome startInPlace(SaveInProgress& save, const wxString& shown);
// Copies the `length` bytes staged over the old content, once the room for them is reserved.
Outcome commitInPlace(SaveInProgress& save, std::uint64_t length, const wxString& shown);
