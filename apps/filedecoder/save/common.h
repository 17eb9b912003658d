// The replacement's pieces below both the shared ways of saving and each system's steps
// (common.cpp): failures and temporary names. They call neither.
#pragma once

#include "base/outcome.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// The replacement's failure: `message` (messages.h, with a "%s" for the target) with the target's
// name, and the system's reason after it when `systemError` is not 0.
Outcome saveFailure(const char* message, const wxString& target, long systemError);

// The start of a temporary file's name beside the target.
inline constexpr char kTemporaryPrefix[] = ".nfd-";

// A name, most likely unused, for a temporary file: `prefix` and six letters.
std::string temporaryName(const std::string& prefix = kTemporaryPrefix);

// Where an in-place rewrite keeps the new content until it is copied into place, so that whatever
// ends the program meanwhile, the whole new content can be found: the target's name, this mark and
// six letters (the mark and the letters alone where the name would be too long), beside the target
// or in the temporary folder.
inline constexpr char kStagedCopyMark[] = ".nfd-new-";
// Whether a staged copy's name may start with the target's name, `length` bytes long (UTF-16 units on
// Windows), and still fit.
bool stagedCopyKeepsTargetName(std::size_t length);

// An in-place rewrite's failure once the copy into place has started: the target may be damaged,
// and its whole new content is in the staged copy at `stagedCopy`, which is left for the user.
Outcome inPlaceFailure(const wxString& target, const wxString& stagedCopy, long systemError);

// The names to try for a new file, one after another while the last one was in use: a hundred
// at the most, each temporaryName(prefix).
class UnusedNames {
public:
    explicit UnusedNames(std::string prefix = kTemporaryPrefix) : m_prefix(std::move(prefix)) {}
    // The next name to try; false when the tries are used up.
    bool next(std::string* name);

private:
    std::string m_prefix;
    int m_tries = 0;
};

// The system's reason for a failure (errno, or GetLastError on Windows); 0 for none.
using SystemError = long;

// How a step of a save ended: a failure's message (messages.h; none when done), the system's
// reason, and what failed. Steps that the end of the program waits for allocate nothing, so the
// message with the target's name is made once the step is over (outcomeOf).
struct StepEnd {
    const char* failure;
    SystemError error;
    Failure kind = Failure::cannotSave;

    bool done() const { return failure == nullptr; }
};
inline constexpr StepEnd kDone{nullptr, 0};

// The outcome of a step: the failure with the target's name, or done.
Outcome outcomeOf(const StepEnd& end, const wxString& target);

// The size of the pieces in which the new content is copied into place.
inline constexpr std::size_t kCopyPiece = std::size_t{1} << 20;
