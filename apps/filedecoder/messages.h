// Every text that the program shows or answers with, named once: the code and the tests use these.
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
inline constexpr char kSaveCannotWrite[] = "Cannot write the new content of \"%s\"; nothing was saved.";
inline constexpr char kSaveCannotKeepAttributes[] =
    "Cannot give the new \"%s\" the owner, permissions and attributes of the old one; nothing was "
    "saved.";
inline constexpr char kSaveChanged[] =
    "\"%s\" was changed by another program during the save; nothing was saved.";
inline constexpr char kSaveCannotReplace[] = "Cannot replace \"%s\"; nothing was saved.";
inline constexpr char kSaveNoRoom[] =
    "Cannot reserve room for the new content of \"%s\"; nothing was saved.";
inline constexpr char kSaveNoMemory[] = "Not enough memory to save \"%s\".";
// Writing the decoded text to standard output.
inline constexpr char kNoMemoryToConvert[] = "Not enough memory to convert the decoded text.";
inline constexpr char kSaveInPlaceFailed[] =
    "Rewriting \"%s\" in place failed part-way; the file may be damaged. Its whole new content is "
    "in \"%s\".";

// The window.
inline constexpr char kMainWindowTitle[] = "Norvalent File Decoder";
inline constexpr char kPathLabel[] = "Encoded file :";
inline constexpr char kPasswordLabel[] = "Password :";
inline constexpr char kSelectButton[] = "Select File";
inline constexpr char kDecodeButton[] = "Decode File";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kOpenDialogTitle[] = "Open encoded file";
inline constexpr char kOpenDialogWildcard[] = "encoded files (*.xml.enc)|*.xml.enc|All files (*.*)|*.*";
inline constexpr char kSaveDialogTitle[] = "Save decoded file";
inline constexpr char kDecodingTitle[] = "Decoding file";
inline constexpr char kSavingTitle[] = "Saving file";
// The progress bar's name for screen readers, with the file's name.
inline constexpr char kDecodingBarName[] = "Decoding %s";
inline constexpr char kSavingBarName[] = "Saving %s";
// The logo's name for screen readers: its own words.
inline constexpr char kLogoName[] = "Norvalent File Decoder";
// What screen readers hear when a save ends; nothing is shown.
inline constexpr char kSavedAnnouncement[] = "Saved %s";
inline constexpr char kNothingSavedAnnouncement[] = "Nothing was saved.";
// Asked before saving a plaintext that looks like a wrong password's (No, the default, refuses it).
inline constexpr char kLikelyWrongPasswordCaption[] = "Wrong password?";
inline constexpr char kLikelyWrongPasswordQuestion[] =
    "The password is most likely wrong: the decoded bytes look random and are of no known file "
    "type. A wrong password gives such bytes about once in 256 tries.\n\nSave them anyway?";

}  // namespace messages
