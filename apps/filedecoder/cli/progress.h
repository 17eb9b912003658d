// The progress line on standard error, for a file that takes longer than a second to decode (or
// NFD_PROGRESS_AFTER_MS milliseconds when that is set: a hook for the tests).
#pragma once

#include "decoder.h"

#include <wx/string.h>

#include <chrono>
#include <cstdint>

class ProgressLine : public decoding::Progress {
public:
    // Shows nothing unless `enabled`. Until expect() the total is unknown: the line counts bytes.
    ProgressLine(const wxString& name, bool enabled);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // From now on the work has `total` bytes; what advanced() reports comes after `before` of them.
    void expect(std::uint64_t total, std::uint64_t before);
    bool advanced(std::uint64_t done) override;
    // Removes the line, so that a message can take its place.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    wxString m_name;
    std::uint64_t m_total = 0;  // 0: unknown
    std::uint64_t m_before = 0;
    bool m_enabled;
    Clock::time_point m_nextDraw;
    std::size_t m_shownLength = 0;
};
