// How long work runs before its progress shows, alike in both programs.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>

// `usual`, or NFD_PROGRESS_AFTER_MS milliseconds where that is set to a whole number (for the tests).
inline std::chrono::milliseconds progressDelay(std::chrono::milliseconds usual)
{
    const char* setting = std::getenv("NFD_PROGRESS_AFTER_MS");
    if (setting == nullptr || *setting == '\0')
        return usual;
    char* end = nullptr;
    errno = 0;
    const long milliseconds = std::strtol(setting, &end, 10);
    return *end == '\0' && errno == 0 ? std::chrono::milliseconds(milliseconds) : usual;
}
