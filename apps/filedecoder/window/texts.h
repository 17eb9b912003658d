// The texts that only the window shows or gives screen readers; the decoding and saving messages,
// which the command line shows too, are in messages.h.
#pragma once

namespace window_texts {

inline constexpr char kMainWindowTitle[] = "Norvalent File Decoder";
inline constexpr char kPathLabel[] = "Encoded file :";
inline constexpr char kPasswordLabel[] = "Password :";
inline constexpr char kSelectButton[] = "Select File";
inline constexpr char kDecodeButton[] = "Decode File";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kOpenDialogTitle[] = "Open encoded file";
inline constexpr char kOpenDialogWildcard[] =
    "encoded files (*.xml.enc)|*.xml.enc|All files (*.*)|*.*";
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
// Asked where the password is refused in the settings tried but fits the file in exactly one other
// setting that openssl enc writes: the file's settings, named in openssl enc's own options (Yes, the
// default, decodes the file with them and goes on to the save dialog).
inline constexpr char kOtherSettingsCaption[] = "Password fits other settings";
inline constexpr char kOtherSettingsQuestion[] =
    "The password fits this file as openssl enc makes it with other settings: %s.\n\nDecode it "
    "with these settings?";
// The settings in that question: how they differ from the program's own, and the whole command.
inline constexpr char kSettingsAndCommand[] = "%s (%s)";

}  // namespace window_texts
