// The pieces below every way of saving and every system's steps: failures and temporary names.
#include "save/common.h"

#include "messages.h"

#include <wx/log.h>

#include <random>

namespace {

// A failure of the output: the text, and the system's reason after it when there is one.
Outcome outputFailure(Failure failure, wxString text, long systemError)
{
    // As the toolkit's log words a system error.
    if (systemError != 0)
        text += wxString::Format(messages::kSystemReason, systemError,
                                 wxSysErrorMsgStr(static_cast<unsigned long>(systemError)));
    return Outcome::failed(failure, std::string(text.utf8_str()), Outcome::Subject::output);
}

}  // namespace

Outcome saveFailure(const char* message, const wxString& target, long systemError)
{
    return outputFailure(Failure::cannotSave, wxString::Format(message, target), systemError);
}

Outcome outcomeOf(const StepEnd& end, const wxString& target)
{
    return end.done() ? Outcome::ok() : saveFailure(end.failure, target, end.error);
}

Outcome inPlaceFailure(const wxString& target, const wxString& stagedCopy, long systemError)
{
    return outputFailure(Failure::saveInPlaceFailed,
                         wxString::Format(messages::kSaveInPlaceFailed, target, stagedCopy),
                         systemError);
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
