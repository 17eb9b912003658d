// libFuzzer target for the settings file's reading. The input is a settings text in UTF-8 (bytes
// that are no UTF-8 read as Latin-1), and its first line, up to the first "=", is also asked for as
// a name. The answer must be what the format says, read here line by line: the value after the first
// "=" of the first line that is no comment, blank or "[section]" line and whose name before the
// "=", without the ASCII white space around it, is the name; empty without one. A value never holds a
// line end. The settings of the encoded files must be what their values say: each known value taken,
// the program's own where there is none, and otherwise a message that names the file, and the
// program's own settings.
#include "decode/settingsfile.h"

#include <wx/strconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

wxString textOf(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    wxString text = wxString::FromUTF8(bytes, size);
    if (text.empty() && size != 0)
        text = wxString(bytes, wxConvISO8859_1, size);
    return text;
}

// ASCII's white space: what is stripped around a name.
bool isWhiteSpace(wxUniChar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

wxString withoutSpaceAround(const wxString& text)
{
    std::size_t begin = 0, end = text.length();
    while (begin < end && isWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1]))
        --end;
    return text.Mid(begin, end - begin);
}

wxString referenceValue(const wxString& text, const wxString& name)
{
    std::size_t at = 0;
    while (at < text.length()) {
        std::size_t end = at;
        while (end < text.length() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const wxString line = text.Mid(at, end - at);
        at = end + 1;
        const wxString start = withoutSpaceAround(line + "x");  // leading space only
        if (line.empty() || start == "x" || start[0] == '#' || start[0] == ';' || start[0] == '[')
            continue;
        const int equals = line.Find('=');
        const wxString key =
            equals == wxNOT_FOUND ? line : line.Left(static_cast<std::size_t>(equals));
        if (withoutSpaceAround(key) == name)
            return equals == wxNOT_FOUND ? wxString()
                                         : line.Mid(static_cast<std::size_t>(equals) + 1);
    }
    return wxString();
}

void check(const wxString& text, const wxString& name)
{
    const wxString value = settingValue(text, name);
    if (value != referenceValue(text, name) || value.find_first_of("\r\n") != wxString::npos)
        std::abort();
}

// The names are ASCII: only its letters have another case.
wxString asciiLower(wxString text)
{
    for (std::size_t at = 0; at < text.length(); ++at) {
        const wxUniChar c = text[at];
        if (c >= 'A' && c <= 'Z')
            text[at] = wxUniChar(c.GetValue() - 'A' + 'a');
    }
    return text;
}

// Whether `value` is one of `known`, whose setting is then the result, in any case of its letters.
template <typename Value, std::size_t count>
bool isKnown(const wxString& value, const std::pair<const char*, Value> (&known)[count],
             Value* result)
{
    for (const auto& [name, setting] : known) {
        if (asciiLower(value) == name) {
            *result = setting;
            return true;
        }
    }
    return false;
}

// What the values say, as the format has them, read here on their own.
bool referenceSettings(const wxString& text, FileSettings* settings)
{
    static const std::pair<const char*, Digest> digests[] = {{"sha1", Digest::sha1},
                                                             {"sha256", Digest::sha256},
                                                             {"sha512", Digest::sha512},
                                                             {"md5", Digest::md5}};
    static const std::pair<const char*, Cipher> ciphers[] = {{"aes-256-cbc", Cipher::aes256cbc},
                                                             {"aes-192-cbc", Cipher::aes192cbc},
                                                             {"aes-128-cbc", Cipher::aes128cbc}};
    static const std::pair<const char*, KeyDerivation> derivations[] = {
        {"pbkdf2", KeyDerivation::pbkdf2}, {"legacy", KeyDerivation::legacy}};
    const auto value = [&](const char* name) {
        return withoutSpaceAround(referenceValue(text, name));
    };
    *settings = kOwnSettings;
    bool known = true;
    if (!value("Digest").empty())
        known = isKnown(value("Digest"), digests, &settings->digest) && known;
    if (!value("Cipher").empty())
        known = isKnown(value("Cipher"), ciphers, &settings->cipher) && known;
    if (!value("KeyDerivation").empty())
        known = isKnown(value("KeyDerivation"), derivations, &settings->derivation) && known;
    const wxString iterations = value("Iterations");
    if (!iterations.empty()) {
        unsigned long count = 0;
        const bool digits = iterations.find_first_not_of("0123456789") == wxString::npos;
        known = known && digits && iterations.ToULong(&count) && count >= 1 &&
                count <= 2147483647UL && settings->derivation == KeyDerivation::pbkdf2;
        settings->iterations = static_cast<unsigned>(count);
    }
    return known;
}

void checkFileSettings(const wxString& text)
{
    const wxString file = "/the/settings.conf";
    const SettingsFileSettings read = fileSettingsInText(text, file);
    FileSettings expected;
    const bool known = referenceSettings(text, &expected);
    if (read.error.empty() != known)
        std::abort();
    if (!known &&
        (!(read.settings == kOwnSettings) || read.error.Find("\"" + file + "\"") == wxNOT_FOUND))
        std::abort();
    if (known && !(read.settings == expected && read.settings.iterations == expected.iterations))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const wxString text = textOf(data, size);
    checkFileSettings(text);
    check(text, "InitialPassword");
    check(text, withoutSpaceAround(text.BeforeFirst('\n').BeforeFirst('\r').BeforeFirst('=')));
    return 0;
}
