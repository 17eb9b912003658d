/*
 * Rewrites text in the shell's $'...' quoting where isControlCharacter() finds something to hide.
 * shownName() quotes a name as a whole, withoutControlCharacters() only the single characters
 * within a message; both take their escapes from escapedBytes(), and both return text that needs
 * no change as it came.
 */
#include "cli/shownname.h"

#include "cli/console.h"
#include "cli/names.h"

#include <string>

namespace {

// "\xHH" for each byte that the character has in a name; the character's value where it has none.
wxString escapedBytes(wxUniChar character)
{
    std::string bytes = nameBytes(wxString(character));
    if (bytes.empty())
        bytes.assign(1, static_cast<char>(character.GetValue()));
    wxString escaped;
    // The cast to unsigned char keeps a byte such as 0xc2 from printing as ffffffc2 where char is
    // signed. Exactly two digits keep a following "a" or "7" out of the escape.
    for (const char byte : bytes)
        escaped +=
            wxString::Format("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(byte)));
    return escaped;
}

bool holdsControlCharacter(const wxString& text)
{
    for (const wxUniChar character : text) {
        if (isControlCharacter(character))
            return true;
    }
    return false;
}

}  // namespace

bool isControlCharacter(wxUniChar character)
{
    const wxUniChar::value_type value = character.GetValue();
    return value < 0x20 || (value >= 0x7f && value <= 0x9f);
}

wxString shownName(const wxString& name)
{
    if (!holdsControlCharacter(name) && !name.StartsWith("$'"))
        return name;
    wxString quoted = "$'";
    // For example, a'b followed by a tab becomes $'a\'b\x09'.
    for (const wxUniChar character : name) {
        if (isControlCharacter(character))
            quoted += escapedBytes(character);
        else if (character == '\\' || character == '\'')
            quoted << '\\' << character;
        else
            quoted += character;
    }
    return quoted + "'";
}

wxString withoutControlCharacters(const wxString& message)
{
    if (!holdsControlCharacter(message))
        return message;
    wxString shown;
    // A line feed (0x0a) is escaped too, so a message's own line end has to be added after this
    // call.
    for (const wxUniChar character : message) {
        if (isControlCharacter(character))
            shown << "$'" << escapedBytes(character) << "'";
        else
            shown += character;
    }
    return shown;
}
