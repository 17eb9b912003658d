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

}  // namespace messages
