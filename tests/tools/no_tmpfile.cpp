// Preloaded (LD_PRELOAD) into a program, makes every open with O_TMPFILE fail with EOPNOTSUPP, as on
// vfat, exFAT or CIFS, so that saves take the path of file systems without unnamed files on any
// machine. Every other open goes to the C library unchanged.
#undef _FORTIFY_SOURCE  // the fortified headers define inline forms of the calls replaced here
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace {

bool isTmpfile(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// As the C library decides whether a mode argument was passed.
bool needsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & __O_TMPFILE) == __O_TMPFILE; }

// The C library's own function of that name, or null with ENOSYS.
template <typename Function>
Function* next(const char* name)
{
    auto* function = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
    if (function == nullptr)
        errno = ENOSYS;
    return function;
}

int refused()
{
    errno = EOPNOTSUPP;
    return -1;
}

// The mode argument, where the flags say one was passed.
#define NFD_MODE_ARGUMENT(flags)                                                                   \
    mode_t mode = 0;                                                                               \
    if (needsMode(flags)) {                                                                        \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        mode = static_cast<mode_t>(va_arg(arguments, int));                                        \
        va_end(arguments);                                                                         \
    }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    NFD_MODE_ARGUMENT(flags)
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(const char*, int, ...)>("open");
    return function == nullptr ? -1 : function(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    NFD_MODE_ARGUMENT(flags)
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(const char*, int, ...)>("open64");
    return function == nullptr ? -1 : function(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    NFD_MODE_ARGUMENT(flags)
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(int, const char*, int, ...)>("openat");
    return function == nullptr ? -1 : function(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    NFD_MODE_ARGUMENT(flags)
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(int, const char*, int, ...)>("openat64");
    return function == nullptr ? -1 : function(folder, path, flags, mode);
}

// The fortified forms (_FORTIFY_SOURCE), which programs call when they pass no mode.
int __open_2(const char* path, int flags)
{
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(const char*, int)>("__open_2");
    return function == nullptr ? -1 : function(path, flags);
}

int __open64_2(const char* path, int flags)
{
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(const char*, int)>("__open64_2");
    return function == nullptr ? -1 : function(path, flags);
}

int __openat_2(int folder, const char* path, int flags)
{
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(int, const char*, int)>("__openat_2");
    return function == nullptr ? -1 : function(folder, path, flags);
}

int __openat64_2(int folder, const char* path, int flags)
{
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(int, const char*, int)>("__openat64_2");
    return function == nullptr ? -1 : function(folder, path, flags);
}

}  // extern "C"
