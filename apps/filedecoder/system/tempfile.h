// Files that hold bytes for a while and vanish with their last descriptor: a stream kept so that it
// can be read again, or a text complete before it is copied into place.
#pragma once

// Opens a new, empty file for reading and writing, readable by this user only, that disappears
// when it is closed: in the system's folder for temporary files (TMPDIR on POSIX). Returns its C
// library descriptor, or -1 with the system's reason in errno.
int openAnonymousTemporaryFile();
