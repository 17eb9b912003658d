#include "replace_common.h"

#include "messages.h"

#include <wx/log.h>

#include <atomic>
#include <random>

namespace {

// A failure of the output: the text, and the system's reason after it when there is one.
Outcome outputFailure(wxString text, long systemError)
{
    // As the toolkit's log words a system error.
    if (systemError != 0)
        text += wxString::Format(" (error %ld: %s)", systemError,
                                 wxSysErrorMsgStr(static_cast<unsigned long>(systemError)));
    return Outcome::failed(std::string(text.utf8_str()), Outcome::Subject::output);
}

}  // namespace

Outcome saveFailure(const char* message, const wxString& target, long systemError)
{
    return outputFailure(wxString::Format(message, target), systemError);
}

Outcome outcomeOf(const StepEnd& end, const wxString& target)
{
    return end.done() ? Outcome::ok() : saveFailure(end.failure, target, end.error);
}

Outcome inPlaceFailure(const wxString& target, const wxString& stagedCopy, long systemError)
{
    return outputFailure(wxString::Format(messages::kSaveInPlaceFailed, target, stagedCopy), systemError);
}

namespace {

constexpr std::size_t kRandomLetters = 6;
// The longest name that most file systems take, in bytes (NAME_MAX; Windows counts UTF-16 units).
constexpr std::size_t kLongestName = 255;

}  // namespace

std::string temporaryName(const std::string& prefix)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name = prefix;
    for (std::size_t letter = 0; letter < kRandomLetters; ++letter)
        name += kLetters[pick(random)];
    return name;
}

bool stagedCopyKeepsTargetName(std::size_t length)
{
    return length + sizeof kStagedCopyMark - 1 + kRandomLetters <= kLongestName;
}

bool UnusedNames::next(std::string* name)
{
    if (m_tries == 100)
        return false;
    ++m_tries;
    *name = temporaryName(m_prefix);
    return true;
}

namespace {

std::atomic<int> g_workBeforeExit{0};
std::atomic<bool> g_ending{false};
std::atomic<bool> g_slotTaken[kUnfinishedSlots];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read by a signal handler");

}  // namespace

WorkBeforeExit::WorkBeforeExit() { ++g_workBeforeExit; }
WorkBeforeExit::~WorkBeforeExit() { --g_workBeforeExit; }
bool WorkBeforeExit::allowed() const { return !g_ending; }

bool stopWorkBeforeExit()
{
    g_ending = true;
    return g_workBeforeExit > 0;
}

int takeUnfinishedSlot()
{
    for (int slot = 0; slot < kUnfinishedSlots; ++slot) {
        bool free = false;
        if (g_slotTaken[slot].compare_exchange_strong(free, true))
            return slot;
    }
    return -1;
}

void giveBackUnfinishedSlot(int slot) { g_slotTaken[slot] = false; }

FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() = default;

Outcome FileReplacement::open(const wxString& target)
{
    abandon();
    m_shown = target;
    TargetHandle opened;
    const Outcome found = openTarget(target, &opened);
    if (!found.succeeded())
        return found;
    if (!mustRewriteInPlace(*opened)) {
        bool rewriteInstead = false;
        const Outcome created = replaceByRename(opened, target, &m_method, &rewriteInstead);
        if (!rewriteInstead)
            return created;
    }
    return rewriteInPlace(opened, target, &m_method);
}

Outcome FileReplacement::refusalSoFar() const
{
    return m_method ? m_failure : saveFailure(messages::kSaveCannotWrite, m_shown, 0);
}

Outcome FileReplacement::write(const char* data, std::size_t size)
{
    if (Outcome refused = refusalSoFar(); !refused.succeeded())
        return refused;
    if (const SystemError refused = growthRefusal(m_written + size))
        return m_failure = saveFailure(messages::kSaveNoRoom, m_shown, refused);
    if (const SystemError error = m_method->write(data, size))
        return m_failure = saveFailure(messages::kSaveCannotWrite, m_shown, error);
    m_written += size;
    return Outcome::ok();
}

Outcome FileReplacement::restart()
{
    if (Outcome refused = refusalSoFar(); !refused.succeeded())
        return refused;
    if (const SystemError error = m_method->restart())
        return m_failure = saveFailure(messages::kSaveCannotWrite, m_shown, error);
    m_written = 0;
    return Outcome::ok();
}

Outcome FileReplacement::commit()
{
    if (Outcome refused = refusalSoFar(); !refused.succeeded())
        return refused;
    const Outcome committed = m_method->commit(m_written, m_shown);
    m_method.reset();  // done, or abandoned where the commit failed
    return committed;
}

void FileReplacement::abandon()
{
    m_method.reset();
    m_written = 0;
    m_failure = Outcome::ok();
}
