// Every text that both programs show or answer with, named once: the code and the tests use these.
// Each program's own texts are beside it (window/texts.h, cli/texts.h).
#pragma once

namespace messages {

// The decoder's answers.
inline constexpr char kNotEncoded[] = "This file is not encoded.";
inline constexpr char kFatalError[] = "Fatal Error.";
inline constexpr char kBadKeyIv[] = "Bad iv/key combination.";
inline constexpr char kWrongPassword[] = "Wrong password.";

// Reading the encoded file.
inline constexpr char kFileMissing[] = "File doesn't exist.";
inline constexpr char kCannotOpen[] = "Cannot open file.";
inline constexpr char kCannotRead[] = "Cannot read file.";
// The file was written to, replaced or moved on disk between its check and the end of its reading.
inline constexpr char kInputChanged[] = "The file changed while it was read.";
// A stream (standard input, a pipe) is kept in a temporary file before it is decoded.
inline constexpr char kCannotKeepStream[] =
    "Cannot keep the input in a temporary file (see TMPDIR); nothing was saved.";

// Saving, with the target's name (and the system's reason after them).
inline constexpr char kSaveCannotOpen[] = "Cannot open \"%s\" for saving; nothing was saved.";
inline constexpr char kSaveNotRegular[] = "\"%s\" is not a regular file; nothing was saved.";
inline constexpr char kSaveNoTemporary[] =
    "Cannot create a temporary file beside \"%s\"; nothing was saved.";
inline constexpr char kSaveCannotWrite[] =
    "Cannot write the new content of \"%s\"; nothing was saved.";
inline constexpr char kSaveCannotKeepAttributes[] =
    "Cannot give the new \"%s\" the owner, permissions and attributes of the old one; nothing was "
    "saved.";
inline constexpr char kSaveChanged[] =
    "\"%s\" was changed by another program during the save; nothing was saved.";
inline constexpr char kSaveCannotReplace[] = "Cannot replace \"%s\"; nothing was saved.";
inline constexpr char kSaveNoRoom[] =
    "Cannot reserve room for the new content of \"%s\"; nothing was saved.";
inline constexpr char kSaveNoMemory[] = "Not enough memory to save \"%s\".";
// The system's reason after a save's failure, as the toolkit's log words one: its code and its text.
inline constexpr char kSystemReason[] = " (error %ld: %s)";
// Writing the decoded text to standard output.
inline constexpr char kNoMemoryToConvert[] = "Not enough memory to convert the decoded text.";
inline constexpr char kSaveInPlaceFailed[] =
    "Rewriting \"%s\" in place failed part-way; the file may be damaged. Its whole new content is "
    "in \"%s\".";

}  // namespace messages
