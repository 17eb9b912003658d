// Where a decoded text goes: standard output, or a file replaced only once the whole text is
// written.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <functional>

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Appends the bytes; false when they could not be written.
    virtual bool write(const char* data, std::size_t size) = 0;
};

// Writes the whole text into the sink; false to give up (the writer reports its own reasons).
using OutputWriter = std::function<bool(OutputSink&)>;

// The text goes to standard output as it comes. False when the writer gave up or standard output
// refused the bytes (reported as cli_texts::kCannotWriteStandardOutput in *error).
bool writeToStandardOutput(const OutputWriter& writeText, const char** error);

// The text replaces `target` through the file layer's safe replacement: on any failure the target
// keeps what it had and nothing else is left. Failures of the file system are reported through the
// toolkit's log.
bool replaceWithText(const wxString& target, const OutputWriter& writeText);
