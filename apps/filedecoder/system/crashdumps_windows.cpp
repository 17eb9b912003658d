#include "system/crashdumps.h"

#include <wx/msw/wrapwin.h>

// Windows Error Reporting keeps a dump only after the user agrees in its dialog: without the dialog
// a crash ends the process without one.
void keepSecretsOutOfCrashDumps()
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}
