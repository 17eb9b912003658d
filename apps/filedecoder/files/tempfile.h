// A place to keep a stream's bytes so that they can be read again.
#pragma once

// Opens a new, empty temporary file for reading and writing, in the system's folder for temporary
// files, that disappears when it is closed. Returns its C library descriptor, or -1.
int openAnonymousTemporaryFile();
