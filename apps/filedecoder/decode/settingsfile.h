// The settings file of both programs, norvalent-file-decoder.conf: beside the executable (a build
// tree, a Windows folder) or in the configuration folder of the prefix the programs were built for
// (/etc for a /usr installation). It holds what must not be built into the programs, such as the
// password the password field starts with.
//
// Format: one "Name=value" a line. The value is everything after the first "=" up to the end of the
// line, exactly as written: spaces, quotes, backslashes, "#" and ";" are part of it. Lines that start
// with "#" or ";" are comments; blank lines and "[section]" lines are ignored. UTF-8.
//
// The settings that encoded files are written with, in openssl enc's terms, the program's own where
// the file names none (or gives an empty value): Digest (sha1, sha256, sha512 or md5: -md),
// Iterations (PBKDF2's count, 1 to 2147483647: -iter), Cipher (aes-256-cbc, aes-192-cbc or
// aes-128-cbc) and KeyDerivation (pbkdf2: -pbkdf2; legacy: openssl enc without it, which makes one
// iteration and so takes no Iterations). Their values are read without the spaces around them and
// whatever the case of their letters.
#pragma once

#include "base/filesettings.h"

#include <wx/string.h>

#include <optional>

// The first settings file found, or an empty string when there is none.
wxString settingsFilePath();

// The value of `name` in the settings text, or an empty string without one.
wxString settingValue(const wxString& settingsText, const wxString& name);

// The text the password field starts with: InitialPassword in the settings file, empty without one.
wxString initialPassword(const wxString& settingsFile);

// What the settings file says the encoded files are written with.
struct SettingsFileSettings {
    FileSettings settings;  // the program's own (kOwnSettings) where the file names none
    wxString error;  // a value the programs do not know, with the file and the name; else empty
};
SettingsFileSettings fileSettingsIn(const wxString& settingsFile);
// The same of a settings file's text, which `settingsFile` names in the message.
SettingsFileSettings fileSettingsInText(const wxString& settingsText, const wxString& settingsFile);

// A value as both programs take it, on their command line and in the settings file: the digest or
// cipher of that name (openssl's, whatever the case of its letters), or an iteration count (digits
// alone, from 1 to the largest count that PBKDF2 takes); else nothing.
std::optional<Digest> digestIn(const wxString& value);
std::optional<Cipher> cipherIn(const wxString& value);
std::optional<unsigned> iterationsIn(const wxString& value);
inline constexpr unsigned kMostIterations = 2147483647;  // PKCS5_PBKDF2_HMAC's count is an int
