#include "displayloss.h"

// Windows' display does not go away under a running program: a session that ends closes its windows,
// which the window's own handlers see.
void finishWorkWhenTheDisplayIsLost(void (*)()) {}
