/*
 * Finds the settings file, reads it whole and turns its lines into the starting password and the
 * settings for encoded files. Each lookup scans the text afresh through settingValue(), so nothing
 * is cached between calls. fileSettingsInText() starts from kOwnSettings, overlays the values it
 * recognises and keeps the first complaint; a complaint discards the overlay entirely. A file that
 * cannot be read acts like an empty one, giving an empty password and the program's own settings.
 */
#include "decode/settingsfile.h"

#include "messages.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/strconv.h>
#include <wx/tokenzr.h>

#include <string>

namespace {

const char kSettingsFileName[] = "norvalent-file-decoder.conf";

// Spaces before the marker are skipped, and a line of nothing but spaces counts as a comment too.
bool isComment(const wxString& line)
{
    const wxString start = line.Strip(wxString::leading);
    return start.empty() || start[0] == '#' || start[0] == ';' || start[0] == '[';
}

// The whole settings file; empty where there is none or it cannot be read.
wxString readSettingsText(const wxString& settingsFile)
{
    if (settingsFile.empty())
        return wxString();
    wxLogNull quiet;  // no settings file is no error
    wxFFile file(settingsFile, "rb");
    wxString text;
    if (!file.IsOpened() || !file.ReadAll(&text, wxConvAuto()))
        return wxString();
    return text;
}

// The names are openssl's, in ASCII: no locale may change their letters.
std::string asciiLowerCase(const wxString& value)
{
    std::string lower = value.utf8_string();
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The encoded files' settings as the settings file gives them: each value without the spaces
// around it, and the message that names a value that is not known.
class SettingReader {
public:
    SettingReader(const wxString& settingsFile, const wxString& text)
        : m_file(settingsFile), m_text(text)
    {
    }

    // The value of `name`, empty where the file gives none.
    wxString value(const wxString& name) const
    {
        return settingValue(m_text, name).Strip(wxString::both);
    }

    // Keeps the first message about a value that is not known.
    void refuse(const char* message, const wxString& value, wxString* error) const
    {
        if (error->empty())
            *error = wxString::Format(message, m_file, value);
    }

private:
    // References, not copies: both strings must outlive the reader.
    const wxString& m_file;
    const wxString& m_text;
};

// KeyDerivation, Iterations: PBKDF2 at its count, or the legacy derivation without one.
void readDerivation(const SettingReader& reader, SettingsFileSettings* read)
{
    // The derivation must be settled before the count is looked at, since the legacy one refuses
    // any count. An empty value leaves the derivation as it was passed in.
    const wxString derivation = reader.value("KeyDerivation");
    const std::string name = asciiLowerCase(derivation);
    if (name == "legacy")
        read->settings.derivation = KeyDerivation::legacy;
    else if (!name.empty() && name != "pbkdf2")
        reader.refuse(messages::kSettingNotAKeyDerivation, derivation, &read->error);

    const wxString iterations = reader.value("Iterations");
    if (iterations.empty())
        return;
    const std::optional<unsigned> count = iterationsIn(iterations);
    if (!count)
        reader.refuse(messages::kSettingNotAnIterationCount, iterations, &read->error);
    else if (read->settings.derivation == KeyDerivation::legacy)
        reader.refuse(messages::kSettingIterationsWithLegacy, iterations, &read->error);
    else
        read->settings.iterations = *count;
}

}  // namespace

wxString settingsFilePath()
{
    // In order of preference: a file beside the executable hides the one in the configuration
    // folder.
    const wxString candidates[] = {
        wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPathWithSep() + kSettingsFileName,
        wxString::FromUTF8(NFD_SYSCONFDIR) + wxFileName::GetPathSeparator() + kSettingsFileName,
    };
    for (const wxString& candidate : candidates) {
        if (wxFileExists(candidate))
            return candidate;
    }
    return wxString();
}

wxString settingValue(const wxString& settingsText, const wxString& name)
{
    // In this mode a run of delimiters counts as one, so "\r\n" ends a line once and either
    // character alone ends it too.
    wxStringTokenizer lines(settingsText, "\r\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken();
        if (isComment(line))
            continue;
        wxString value;
        // Only the first "=" splits: "InitialPassword=a=b" gives "a=b". A line without "=" is all
        // key with an empty value. The first line with a matching name ends the search, even when
        // its value is empty; names match case-sensitively.
        const wxString key = line.BeforeFirst('=', &value);
        if (key.Strip(wxString::both) == name)
            return value;
    }
    return wxString();
}

wxString initialPassword(const wxString& settingsFile)
{
    // Taken without stripping, unlike the values that SettingReader gives, because spaces may
    // belong to a password.
    return settingValue(readSettingsText(settingsFile), "InitialPassword");
}

SettingsFileSettings fileSettingsIn(const wxString& settingsFile)
{
    return fileSettingsInText(readSettingsText(settingsFile), settingsFile);
}

SettingsFileSettings fileSettingsInText(const wxString& settingsText, const wxString& settingsFile)
{
    const SettingReader reader(settingsFile, settingsText);
    SettingsFileSettings read{kOwnSettings, wxString()};
    const wxString digest = reader.value("Digest");
    if (!digest.empty()) {
        if (const std::optional<Digest> named = digestIn(digest))
            read.settings.digest = *named;
        else
            reader.refuse(messages::kSettingNotADigest, digest, &read.error);
    }
    readDerivation(reader, &read);
    const wxString cipher = reader.value("Cipher");
    if (!cipher.empty()) {
        if (const std::optional<Cipher> named = cipherIn(cipher))
            read.settings.cipher = *named;
        else
            reader.refuse(messages::kSettingNotACipher, cipher, &read.error);
    }
    // All or nothing: with a good Digest and an unknown Cipher, the digest is dropped too, so
    // callers never get a partly applied file.
    if (!read.error.empty())
        read.settings = kOwnSettings;
    return read;
}

std::optional<Digest> digestIn(const wxString& value) { return digestNamed(asciiLowerCase(value)); }

std::optional<Cipher> cipherIn(const wxString& value) { return cipherNamed(asciiLowerCase(value)); }

std::optional<unsigned> iterationsIn(const wxString& value)
{
    // The digit check comes first because ToULong() would also accept a sign or leading spaces.
    // "0010" gives 10, while "0" and "2147483648" give nothing; the upper bound also makes the
    // narrowing cast lossless.
    unsigned long count = 0;
    if (value.empty() || value.find_first_not_of("0123456789") != wxString::npos ||
        !value.ToULong(&count) || count == 0 || count > kMostIterations)
        return std::nullopt;
    return static_cast<unsigned>(count);
}
