#include "drops.h"

// Windows delivers files dropped on a child control to the frame that accepts drops: nothing to do.
void forwardFileDrops(wxTextCtrl*, wxWindow*) {}
