// The system's narrow encoding, which the password and the decoded text are read in.
#pragma once

// Makes the C library's narrow encoding (wxConvLibc) the user's character set, as the ANSI code page
// is on Windows: takes LC_CTYPE from the environment, and UTF-8 where that is plain ASCII (the C and
// POSIX locales). Nothing to do on Windows.
void useUserCharacterSet();

// True when the narrow encoding is UTF-8.
bool narrowEncodingIsUtf8();
