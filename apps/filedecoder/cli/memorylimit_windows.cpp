#include "cli/memorylimit.h"

// Windows limits a process's memory only through job objects, which leave its threads alike.
bool addressSpaceIsLimited() { return false; }
