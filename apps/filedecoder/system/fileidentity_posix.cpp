#include "system/fileidentity.h"

#include <sys/stat.h>

FileIdentity fileIdentity(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}
