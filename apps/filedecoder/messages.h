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

// A setting of the settings file that the programs do not know, with the file's path and the value
// as written.
inline constexpr char kSettingNotADigest[] =
    "The settings file \"%s\" gives Digest=%s, which is not one of sha1, sha256, sha512 and md5.";
inline constexpr char kSettingNotAnIterationCount[] =
    "The settings file \"%s\" gives Iterations=%s, which is not a whole number from 1 to "
    "2147483647.";
inline constexpr char kSettingNotACipher[] =
    "The settings file \"%s\" gives Cipher=%s, which is not one of aes-256-cbc, aes-192-cbc and "
    "aes-128-cbc.";
inline constexpr char kSettingNotAKeyDerivation[] =
    "The settings file \"%s\" gives KeyDerivation=%s, which is neither pbkdf2 nor legacy.";
// Iterations are PBKDF2's: the legacy key derivation makes one.
inline constexpr char kSettingIterationsWithLegacy[] =
    "The settings file \"%s\" gives Iterations=%s, but KeyDerivation=legacy has no iteration "
    "count.";

}  // namespace messages
