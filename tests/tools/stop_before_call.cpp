// Preloaded (LD_PRELOAD) into a program, notes each of its calls that decide what a power cut leaves
// of a save, and stops the program (SIGSTOP) just before one of them. The calls come in five kinds:
//   flush     fsync, fdatasync, syncfs
//   rename    rename, renameat, renameat2
//   link      link, linkat
//   truncate  ftruncate, truncate
//   remove    unlink, unlinkat, remove
// NFD_CALL_LOG=FILE appends a line "KIND FUNCTION WHAT" to FILE before each call (WHAT: the names it
// is given, or the path of the file descriptor); NFD_STOP_BEFORE=KIND:K stops the program before its
// K-th call of that kind, once that call's line is written. Every call then goes on to the C library
// unchanged, if the program is continued.
#undef _FILE_OFFSET_BITS  // so that ftruncate and truncate are those functions, not their 64-bit forms
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The kind of call to stop before, and which of them (from 1); none when nothing is asked.
struct StopBefore {
    std::string kind;
    long call = 0;
};

StopBefore readStopBefore()
{
    StopBefore stop;
    const char* setting = std::getenv("NFD_STOP_BEFORE");
    const char* colon = setting == nullptr ? nullptr : std::strchr(setting, ':');
    if (colon != nullptr) {
        stop.kind.assign(setting, colon);
        stop.call = std::strtol(colon + 1, nullptr, 10);
    }
    return stop;
}

const StopBefore& stopBefore()
{
    static const StopBefore stop = readStopBefore();
    return stop;
}

std::atomic<long> g_callsOfTheKind{0};

// The path the descriptor was opened under, as the kernel shows it.
std::string pathOf(int fd)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : link;
}

void logCall(const char* kind, const char* function, const std::string& what)
{
    const char* log = std::getenv("NFD_CALL_LOG");
    if (log == nullptr)
        return;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string line = std::string(kind) + " " + function + " " + what + "\n";
    [[maybe_unused]] const ssize_t wrote =
        ::write(fd, line.data(), line.size());  // one line at once
    ::close(fd);
}

// Before each call of the kinds above: notes it, and stops here when it is the one asked for.
void before(const char* kind, const char* function, const std::string& what)
{
    logCall(kind, function, what);
    const StopBefore& stop = stopBefore();
    if (stop.kind == kind && g_callsOfTheKind.fetch_add(1) + 1 == stop.call)
        ::raise(SIGSTOP);
}

// The C library's own function of that name; the program cannot go on without it.
template <typename Function>
Function* next(const char* name)
{
    auto* function = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
    if (function == nullptr)
        std::abort();
    return function;
}

std::string names(const char* from, const char* to) { return std::string(from) + " -> " + to; }

}  // namespace

extern "C" {

int fsync(int fd)
{
    before("flush", "fsync", pathOf(fd));
    return next<int(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    before("flush", "fdatasync", pathOf(fd));
    return next<int(int)>("fdatasync")(fd);
}

int syncfs(int fd)
{
    before("flush", "syncfs", pathOf(fd));
    return next<int(int)>("syncfs")(fd);
}

int rename(const char* from, const char* to)
{
    before("rename", "rename", names(from, to));
    return next<int(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    before("rename", "renameat", names(from, to));
    return next<int(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder,
                                                                     to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    before("rename", "renameat2", names(from, to));
    return next<int(int, const char*, int, const char*, unsigned int)>("renameat2")(
        fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to)
{
    before("link", "link", names(from, to));
    return next<int(const char*, const char*)>("link")(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    before("link", "linkat", names(from, to));
    return next<int(int, const char*, int, const char*, int)>("linkat")(fromFolder, from, toFolder,
                                                                        to, flags);
}

int ftruncate(int fd, off_t length)
{
    before("truncate", "ftruncate", pathOf(fd));
    return next<int(int, off_t)>("ftruncate")(fd, length);
}

// Programs built with 64-bit file offsets (the toolkit's flags) call these names.
int ftruncate64(int fd, off64_t length)
{
    before("truncate", "ftruncate64", pathOf(fd));
    return next<int(int, off64_t)>("ftruncate64")(fd, length);
}

int truncate(const char* path, off_t length)
{
    before("truncate", "truncate", path);
    return next<int(const char*, off_t)>("truncate")(path, length);
}

int truncate64(const char* path, off64_t length)
{
    before("truncate", "truncate64", path);
    return next<int(const char*, off64_t)>("truncate64")(path, length);
}

int unlink(const char* path)
{
    before("remove", "unlink", path);
    return next<int(const char*)>("unlink")(path);
}

int unlinkat(int folder, const char* path, int flags)
{
    before("remove", "unlinkat", path);
    return next<int(int, const char*, int)>("unlinkat")(folder, path, flags);
}

int remove(const char* path)
{
    before("remove", "remove", path);
    return next<int(const char*)>("remove")(path);
}

}  // extern "C"
