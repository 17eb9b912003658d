#include "bigbuffer.h"

// Windows commits fresh memory cheaply enough: nothing to advise.
void adviseLargeBuffer(const void*, std::size_t) {}
