// What the desktop provides differently on Windows and elsewhere.
#pragma once

#include <wx/string.h>

class wxTopLevelWindow;

// Makes the C library's narrow encoding (wxConvLibc) the user's character set, as the ANSI code page
// is on Windows: takes LC_CTYPE from the environment, and UTF-8 where that is plain ASCII (the C and
// POSIX locales). Nothing to do on Windows.
void useUserCharacterSet();

// True when the narrow encoding is UTF-8.
bool narrowEncodingIsUtf8();

// Permission bits for a file that replaces `target`: the target's own when it exists, else those a
// new file gets (0666 less the umask). -1 where files have no such bits.
int replacementPermissions(const wxString& target);

// Moves the file `from` over `to` in one step, replacing `to`. Reports a failure through the
// toolkit's log.
bool moveFileOver(const wxString& from, const wxString& to);

// Gives the window the program's icon: the named icon resource on Windows, all sizes of the embedded
// icon file elsewhere.
void setProgramIcon(wxTopLevelWindow& window);
