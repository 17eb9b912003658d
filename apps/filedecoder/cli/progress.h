// The progress line on standard error, for a file that takes longer than a second to decode.
#pragma once

#include "base/outcome.h"

#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <cstddef>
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

// The progress of one of several FILEs decoded at once, on its line only in the FILE's turn: while
// it is the first FILE whose message is still to come (`turn`, as the messages move it on). So one
// line shows at most, and never while a message is written.
class ProgressInTurn : public Progress {
public:
    ProgressInTurn(ProgressLine& line, const std::atomic<std::size_t>& turn, std::size_t file);

    bool advanced(std::uint64_t done, std::uint64_t total) override;

private:
    ProgressLine& m_line;
    const std::atomic<std::size_t>& m_turn;
    std::size_t m_file;
};
