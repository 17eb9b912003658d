// The steps that each system provides for a save, declared once: replace_*_linux.cpp and
// replace_*_windows.cpp define them. The shared ways of saving (replace.cpp, replace_rename.cpp,
// replace_inplace.cpp) take them in order; a system's steps call none of those back, only the
// shared pieces below them (replace_common.h). A step ends with a StepEnd, or with the system's
// reason (0 for done), and makes no message: the shared ways add the target's name.
#pragma once

#include "save/common.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>

// What the system opened for the target, and for its rewrite in place.
struct SystemTarget;
struct SystemTargetDeleter {
    void operator()(SystemTarget* target) const;
};
using TargetHandle = std::unique_ptr<SystemTarget, SystemTargetDeleter>;

// A file that a save makes: the temporary file that takes the target's place, or the staged copy of
// a rewrite in place. Removed with its handle, unless it was put in place or kept for the user.
struct SystemFile;
struct SystemFileDeleter {
    void operator()(SystemFile* file) const;
};
using FileHandle = std::unique_ptr<SystemFile, SystemFileDeleter>;

// The target.
// Resolves and opens the target.
StepEnd openTarget(const wxString& shown, TargetHandle* target);
bool targetExists(const SystemTarget& target);
// Whether only a rewrite in place can keep what the target is (another name of it, its folder's
// rules).
bool mustRewriteInPlace(const SystemTarget& target);
// Why a file may not be `length` bytes long, 0 where it may: it must be within the system's offsets
// and its write limit (ulimit -f), which would otherwise end the program half-way.
SystemError growthRefusal(std::uint64_t length);

// The new content, in a file the save made.
// Appends all the bytes.
SystemError writeAll(SystemFile& file, const char* data, std::size_t size);
// Empties the file for new content, written again from its start.
SystemError emptyFile(SystemFile& file);
// Makes the content written last through a crash.
SystemError flushFile(SystemFile& file);

// Only these reasons mean that the folder takes no new file; every other failure is reported as it is.
bool folderTakesNoNewFile(SystemError error);
// The reason given where work cannot start because the program is ending.
SystemError programEnding();

// Replacing by rename (a move on Windows).
// The temporary file beside the target, empty; a private one where the target exists.
StepEnd createReplacement(const SystemTarget& target, FileHandle* temporary);
enum class Takeover { done, rewriteInPlace, failed };
// Gives the empty temporary file what the old one is (owner, group, extended attributes) where the
// system does not do so itself when it is moved into place. Where the owner would lose access, or
// an attribute cannot be kept for want of permission, the old file is rewritten in place instead.
// Failed with the reason in *error.
Takeover takeOver(SystemFile& temporary, const SystemTarget& target, SystemError* error);
// Gives the written temporary file the old file's mode, as far as takeOver found it may keep it.
SystemError settleMode(SystemFile& temporary, const SystemTarget& target);
// Puts the written and flushed temporary file in the target's place: renamed over the old file (or
// by ReplaceFileW), or placed under a new file's name unless another program made one meanwhile.
StepEnd placeReplacement(SystemTarget& target, SystemFile& temporary);

// Rewriting in place.
// Opens the target for writing, checked to be still the file that was opened.
StepEnd openForRewrite(SystemTarget& target);
// The staged copy, readable and writable by this user only, beside the target (the same volume, so
// the same room), or in the temporary folder where the target's folder takes no new file.
StepEnd createStagedCopy(const SystemTarget& target, FileHandle* staged);
// Gives the staged copy, flushed, its name for the user before the target is touched: the target's
// name, kStagedCopyMark and six letters. Its folder's entries are flushed too.
StepEnd nameStagedCopy(SystemFile& staged, const SystemTarget& target);
// Reserves room for `length` bytes in the target, so that a full disk fails before any byte
// changes; on a failure the target keeps its old length. Allocates nothing.
SystemError reserveRoom(SystemTarget& target, std::uint64_t length);
// Copies the staged content over the target's old one through `buffer`, a piece at a time, cuts
// off what is left of the old one and flushes it. From its start on, the target counts as changed.
// Allocates nothing.
SystemError copyIntoPlace(SystemFile& staged, SystemTarget& target, std::uint64_t length,
                          std::string& buffer);
// Leaves the staged copy, the one whole new content after a failed copy, for the user, out of the
// registry. Allocates nothing.
void keepStagedCopy(SystemFile& staged);
// Where the kept staged copy is, for the user.
wxString stagedCopyPath(const SystemFile& staged);
// Removes the staged copy once the copy into place is flushed; on Linux its removal is made to last
// too, so that a power cut after the save does not bring it back. Allocates nothing.
void removeStagedCopy(SystemFile& staged);
