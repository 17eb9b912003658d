/*
 * Keeps one line on standard error up to date by writing a carriage return and the new text over
 * the old, with no line feed. ProgressLine limits by a clock how often that happens, and remembers
 * the length shown so that a later, shorter text or clear() can blank what is left. ProgressInTurn
 * passes calls on to such a line only while the shared counter stands at its own file.
 */
#include "cli/progress.h"

#include "base/millisecondssetting.h"
#include "cli/console.h"
#include "cli/names.h"
#include "cli/texts.h"

#include <wx/utils.h>

#include <string>

namespace {

constexpr std::chrono::milliseconds kRedrawInterval{200};

std::uint64_t mebibytes(std::uint64_t bytes) { return bytes / (1024 * 1024); }

}  // namespace

ProgressLine::ProgressLine(const wxString& name, bool enabled)
    : m_name(name), m_enabled(enabled),
      m_nextDraw(Clock::now() + millisecondsSetIn("NFD_PROGRESS_AFTER_MS", std::chrono::seconds(1)))
{
}

ProgressLine::~ProgressLine() { clear(); }

bool ProgressLine::advanced(std::uint64_t done, std::uint64_t total)
{
    if (!m_enabled)
        return true;
    const Clock::time_point now = Clock::now();
    if (now < m_nextDraw)
        return true;
    m_nextDraw = now + kRedrawInterval;
    wxString line;
    // A total of 0 means unknown and must not reach the division. Fractions are dropped: 1 byte of
    // 3 shows as 33%.
    if (total > 0)
        line.Printf("%s: %3d%%", m_name, static_cast<int>(done * 100 / total));
    else
        line.Printf(cli_texts::kMebibytesRead, m_name,
                    static_cast<unsigned long long>(mebibytes(done)));
    const std::string text = messageBytes(line);
    // Spaces cover the end of a longer line drawn before.
    const std::size_t padding = m_shownLength > text.size() ? m_shownLength - text.size() : 0;
    writeToStandardError("\r" + text + std::string(padding, ' '));
    m_shownLength = text.size();
    return true;
}

void ProgressLine::clear()
{
    // A second call writes nothing, so the destructor may follow an explicit clear().
    if (m_shownLength == 0)
        return;
    writeToStandardError("\r" + std::string(m_shownLength, ' ') + "\r");
    m_shownLength = 0;
}

ProgressInTurn::ProgressInTurn(ProgressLine& line, const std::atomic<std::size_t>& turn,
                               std::size_t file)
    : m_line(line), m_turn(turn), m_file(file)
{
}

bool ProgressInTurn::advanced(std::uint64_t done, std::uint64_t total)
{
    // Out of turn the line is not called at all, so its m_nextDraw stays as it was; if that time
    // has passed when the turn comes, the next call draws at once.
    return m_turn.load() != m_file || m_line.advanced(done, total);
}
