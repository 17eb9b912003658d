// Replacing a file's content so that a failure never loses, mixes, redirects or exposes it, as each
// system allows it: a save is a stream that is written and then committed, or abandoned.
#pragma once

#include "base/outcome.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct SaveInProgress;

// Where the new content goes, from its first byte on.
class ContentSink {
public:
    virtual ~ContentSink() = default;
    // Appends the bytes; a refusal says why, as the sink's own failure.
    virtual Outcome write(const char* data, std::size_t size) = 0;
};

// The new content of one file, taken in pieces and put in the file's place by commit(); abandoned,
// with nothing changed and no temporary file left, on a failure, by abandon(), or when it goes
// uncommitted.
//
// The system resolves the target, links included; only a regular file (or a missing one) is
// replaced, in its real folder, keeping its owner, group, mode and extended attributes: the content
// goes to a temporary file that is flushed and then renamed over the target. A file with several
// names, one whose folder takes no new file, or one whose owner would lose access to it, is
// rewritten in place instead: its whole new content is written to a temporary file first, and only
// at the commit, once the room for it is reserved, is it copied over the old content. So the
// content may come from the very file it replaces. A new file gets what the system gives new files.
//
// Failures are Outcome::Subject::output, with the target's name and the system's reason.
class FileReplacement : public ContentSink {
public:
    FileReplacement();
    ~FileReplacement() override;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens the target and the temporary file that takes its new content.
    Outcome open(const wxString& target);
    // Appends to the new content. Once refused, every write, restart and commit after it fails alike.
    Outcome write(const char* data, std::size_t size) override;
    // Drops what was written so far, to write the content again from its start.
    Outcome restart();
    // Puts the new content in the target's place: a written and flushed whole, or nothing changed
    // (but for an in-place rewrite that fails part-way, which says so).
    Outcome commit();
    // Gives the save up: the target stays as it was, and the temporary file goes.
    void abandon();

private:
    // Why the save cannot go on: nothing open, or an earlier refusal; ok where it can.
    Outcome refusalSoFar() const;

    std::unique_ptr<SaveInProgress> m_save;  // its way, the target and the new content
    wxString m_shown;
    std::uint64_t m_written = 0;
    Outcome m_failure = Outcome::ok();
};

// Removes the temporary file of every save in progress that has a name, once any copy into place
// under way on another thread is complete (and lets no new one start). For a handler of a signal
// that ends the program: it only makes calls that such a handler may make.
void removeUnfinishedFiles();
