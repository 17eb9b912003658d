// Replacing a file's content in one step, as each system allows it.
#pragma once

#include <wx/string.h>

// Permission bits for a file that replaces `target`: the target's own when it exists, else those a
// new file gets (0666 less the umask). -1 where files have no such bits.
int replacementPermissions(const wxString& target);

// Moves the file `from` over `to` in one step, replacing `to`. Reports a failure through the
// toolkit's log.
bool moveFileOver(const wxString& from, const wxString& to);
