// Times that the tests set through the environment, alike in both programs: how long work runs
// before its progress shows (NFD_PROGRESS_AFTER_MS), and the like.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>

// The milliseconds in the environment variable `name` where it holds a whole number, else
// `otherwise`.
inline std::chrono::milliseconds millisecondsSetIn(const char* name,
                                                   std::chrono::milliseconds otherwise)
{
    const char* setting = std::getenv(name);
    if (setting == nullptr || *setting == '\0')
        return otherwise;
    char* end = nullptr;
    errno = 0;
    const long milliseconds = std::strtol(setting, &end, 10);
    return *end == '\0' && errno == 0 ? std::chrono::milliseconds(milliseconds) : otherwise;
}
