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

// Passes an open that may carry a mode on to the C library's function `name`, unless it asks for
// O_TMPFILE.
template <typename... Leading>
int openWithMode(const char* name, int flags, mode_t mode, Leading... leading)
{
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(Leading..., int, ...)>(name);
    return function == nullptr ? -1 : function(leading..., flags, mode);
}

// The same for the fortified forms (_FORTIFY_SOURCE), which programs call when they pass no mode.
template <typename... Leading>
int openWithoutMode(const char* name, int flags, Leading... leading)
{
    if (isTmpfile(flags))
        return refused();
    auto* function = next<int(Leading..., int)>(name);
    return function == nullptr ? -1 : function(leading..., flags);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    NFD_MODE_ARGUMENT(flags)
    return openWithMode("open", flags, mode, path);
}

int open64(const char* path, int flags, ...)
{
    NFD_MODE_ARGUMENT(flags)
    return openWithMode("open64", flags, mode, path);
}

int openat(int folder, const char* path, int flags, ...)
{
    NFD_MODE_ARGUMENT(flags)
    return openWithMode("openat", flags, mode, folder, path);
}

int openat64(int folder, const char* path, int flags, ...)
{
    NFD_MODE_ARGUMENT(flags)
    return openWithMode("openat64", flags, mode, folder, path);
}

int __open_2(const char* path, int flags) { return openWithoutMode("__open_2", flags, path); }

int __open64_2(const char* path, int flags) { return openWithoutMode("__open64_2", flags, path); }

int __openat_2(int folder, const char* path, int flags)
{
    return openWithoutMode("__openat_2", flags, folder, path);
}

int __openat64_2(int folder, const char* path, int flags)
{
    return openWithoutMode("__openat64_2", flags, folder, path);
}

}  // extern "C"
