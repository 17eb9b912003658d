// Replacing a file's content so that a failure never loses, mixes, redirects or exposes it, as each
// system allows it. The content comes from a caller-supplied writer, piece by piece if it likes.
#pragma once

#include "outcome.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// Where the new content goes, from its first byte on.
class ContentSink {
public:
    virtual ~ContentSink() = default;
    // Appends the bytes. False when the system refused them; the replacement then says why.
    virtual bool write(const char* data, std::size_t size) = 0;
};

// Writes the whole content into the sink. Anything but success gives up: after a refused write
// (the replacement reports that), or when the writer stopped or failed for its own reasons, which
// the replacement passes on as they are.
using ContentWriter = std::function<Outcome(ContentSink&)>;

// Replaces the content of `target` with exactly `length` bytes from `writeContent`. Returns
// success, the writer's own stop or failure, or the replacement's failure (Outcome::Subject::output)
// with the target's name and the system's reason.
//
// The system resolves the target, links included; only a regular file (or a missing one) is
// replaced, in its real folder, keeping its owner, group, mode and extended attributes: the content
// goes to a temporary file that is flushed and then renamed over the target. A file with several
// names, one whose folder takes no new file, or one whose owner would lose access to it, is
// rewritten in place instead: its whole new content is written to a temporary file first (where the
// writer may still stop or fail with nothing changed), the room for it is reserved, and only then
// is it copied over the old content, which the writer can no longer stop. So the writer may read the
// very file it replaces. A new file gets what the system gives new files. On every failure before
// the copy nothing changes and no temporary file is left.
Outcome replaceFile(const wxString& target, std::uint64_t length, const ContentWriter& writeContent);

// Removes the temporary file of a save in progress, if it has a name. For a handler of a signal that
// ends the program: it only makes system calls that such a handler may make.
void removeUnfinishedFiles();
