// How names and messages reach the terminal: never with a character that could drive it.
#pragma once

#include <wx/string.h>

// Whether the character is a control character: C0 (below the space), DEL, or C1 (U+0080 to
// U+009F). Written to a terminal, such characters move, clear or retitle it.
bool isControlCharacter(wxUniChar character);

// A name as messages show it. A name that holds a control character is shown whole in the shell's
// $'...' quoting, as `ls` does: each byte of a control character as \xHH (the bytes the name has
// in the system's character set), a backslash as \\ and a quote as \'; so is a name that starts
// with "$'", which would otherwise read as such quoting. Every other name is shown as it is, and
// the quoted form keeps every other character as it is, so the shell gives back the very name.
wxString shownName(const wxString& name);

// A message with every control character still in it (from a name that the file steps put into
// their message) written as $'\xHH', so that none reaches the terminal; others are untouched.
wxString withoutControlCharacters(const wxString& message);
