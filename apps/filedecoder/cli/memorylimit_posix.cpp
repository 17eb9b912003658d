#include "cli/memorylimit.h"

#include <sys/resource.h>

bool addressSpaceIsLimited()
{
    rlimit limit;
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}
