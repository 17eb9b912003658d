#include "accessibility.h"

// Windows names an edit control after the static text that comes just before it in creation
// order, and the form creates each label right before its field: nothing to do, as long as the
// form keeps that order.
void nameFieldByLabel(wxTextCtrl*, wxStaticText*) {}
