#include "system/tempfile.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int openAnonymousTemporaryFile()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                       "/norvalent-decode.XXXXXX";
    const int fd = mkostemp(&path[0], O_CLOEXEC);  // readable by the owner only
    if (fd >= 0)
        unlink(path.c_str());  // gone from the folder, and from the disk once closed
    return fd;
}
