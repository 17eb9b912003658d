#include "replace_common.h"

#include "messages.h"

#include <wx/log.h>

#include <algorithm>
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


bool createWithUnusedName(const std::function<bool(const std::string& name)>& create,
                          const std::function<bool()>& nameWasInUse, const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (create(temporaryName(prefix)))
            return true;
        if (!nameWasInUse())
            return false;
    }
    return false;
}

bool FileSink::write(const char* data, std::size_t size)
{
    while (size > 0 && m_error == 0) {
        const std::size_t wrote = writeSome(data, size, &m_error);
        if (wrote == 0)
            break;
        data += wrote;
        size -= wrote;
    }
    return m_error == 0;
}

bool copyContent(std::uint64_t length, const ReadPiece& read, FileSink& target, std::string& buffer,
                 long* error)
{
    bool copied = true;
    for (std::uint64_t at = 0; copied && at < length;) {
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
        copied = read(&buffer[0], now, error);
        if (copied && !target.write(buffer.data(), now)) {
            *error = target.error();
            copied = false;
        }
        at += now;
    }
    return copied;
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

Outcome FileReplacement::write(const char* data, std::size_t size)
{
    if (!m_method)
        return saveFailure(messages::kSaveCannotWrite, m_shown, 0);
    if (!m_failure.succeeded())
        return m_failure;
    long error = 0;
    if (!fileMayGrowTo(m_written + size, &error))
        return m_failure = saveFailure(messages::kSaveNoRoom, m_shown, error);
    if (!m_method->sink().write(data, size))
        return m_failure = saveFailure(messages::kSaveCannotWrite, m_shown, m_method->sink().error());
    m_written += size;
    return Outcome::ok();
}

Outcome FileReplacement::restart()
{
    if (!m_method)
        return saveFailure(messages::kSaveCannotWrite, m_shown, 0);
    if (!m_failure.succeeded())
        return m_failure;
    long error = 0;
    if (!m_method->restart(&error))
        return m_failure = saveFailure(messages::kSaveCannotWrite, m_shown, error);
    m_written = 0;
    return Outcome::ok();
}

Outcome FileReplacement::commit()
{
    if (!m_method)
        return saveFailure(messages::kSaveCannotWrite, m_shown, 0);
    if (!m_failure.succeeded())
        return m_failure;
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
