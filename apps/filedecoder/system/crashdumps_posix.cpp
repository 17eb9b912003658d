#include "system/crashdumps.h"

#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

void keepSecretsOutOfCrashDumps()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#ifdef PR_SET_DUMPABLE  // Linux: also keeps other processes of the user from reading our memory
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}
