// The progress line on standard error, for a file that takes longer than a second to decode.
#pragma once

#include "outcome.h"

#include <wx/string.h>

#include <chrono>
#include <cstdint>

class ProgressLine : public Progress {
public:
    // Shows nothing unless `enabled`.
    ProgressLine(const wxString& name, bool enabled);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A percentage, or while the total is not known (a stream being kept), the bytes read.
    bool advanced(std::uint64_t done, std::uint64_t total) override;
    // Removes the line, so that a message can take its place.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    wxString m_name;
    bool m_enabled;
    Clock::time_point m_nextDraw;
    std::size_t m_shownLength = 0;
};
