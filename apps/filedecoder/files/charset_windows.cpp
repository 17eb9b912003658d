#include "charset.h"

#include <wx/msw/wrapwin.h>

// The C library already uses the ANSI code page.
void useUserCharacterSet() {}

bool narrowEncodingIsUtf8() { return GetACP() == CP_UTF8; }
