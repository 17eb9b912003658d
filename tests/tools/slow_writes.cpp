// Preloaded (LD_PRELOAD) into a program, makes each large write to a regular file wait 50 ms
// first, so that a save of a few MiB lasts seconds on any machine: long enough for its progress
// dialog to be seen, heard and cancelled. Where NFD_WRITE_GATE names a file, every large write
// after the first also waits while that file exists (at most two minutes), so that a test can hold
// a save, its progress shown, until a slow listener has caught up. Every other write goes to the
// C library unchanged.
#undef _FORTIFY_SOURCE  // the fortified headers define inline forms of the call replaced here
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t kLargeWrite = 64 * 1024;
constexpr int kLongestHold = 2 * 60 * 20;  // in waits of 50 ms

std::atomic<int> g_largeWrites{0};

bool isRegularFile(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

void waitAWhile()
{
    const timespec wait{0, 50 * 1000 * 1000};
    nanosleep(&wait, nullptr);
}

bool gateClosed()
{
    const char* gate = std::getenv("NFD_WRITE_GATE");
    struct stat status;
    return gate != nullptr && stat(gate, &status) == 0;
}

void holdLargeWrite()
{
    const int saved = errno;
    waitAWhile();
    if (g_largeWrites++ > 0)
        for (int waits = 0; waits < kLongestHold && gateClosed(); ++waits)
            waitAWhile();
    errno = saved;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    using Write = ssize_t(int, const void*, size_t);
    auto* next = reinterpret_cast<Write*>(dlsym(RTLD_NEXT, "write"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    if (size >= kLargeWrite && isRegularFile(fd))
        holdLargeWrite();
    return next(fd, data, size);
}
