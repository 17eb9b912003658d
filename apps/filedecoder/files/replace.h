// Replacing a file's content so that a failure never loses, redirects or exposes it, as each system
// allows it. The content is written by a caller-supplied writer, piece by piece if it likes.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// Where the new content goes, from its first byte on.
class ContentSink {
public:
    virtual ~ContentSink() = default;
    // Appends the bytes. False when the system refused them; the replacement then reports it.
    virtual bool write(const char* data, std::size_t size) = 0;
};

// Writes the whole content into the sink. False to give up: after a refused write, or when the
// writer stopped on its own (it reports its own reasons).
using ContentWriter = std::function<bool(ContentSink&)>;

// Replaces the content of `target` with exactly `length` bytes from `writeContent`, and reports
// every failure through the toolkit's log with the target's name.
//
// The system resolves the target, links included; only a regular file (or a missing one) is
// replaced, in its real folder, keeping its owner, group, mode and extended attributes: the content
// goes to a temporary file that is flushed and then renamed over the target. A file with several
// names, one whose folder takes no new file, or one whose owner would lose access to it, is
// rewritten in place instead: `length` bytes are reserved first, so that a full disk fails before any
// byte changes; a writer that gives up half-way there leaves the file partly rewritten, which is
// reported. A new file gets what the system gives new files. On any other failure nothing changes
// and no temporary file is left.
bool replaceFile(const wxString& target, std::uint64_t length, const ContentWriter& writeContent);
