// The decoded bytes made into the text that is saved, as the window saves it: in a UTF-8 narrow
// encoding the bytes unchanged; otherwise read as text in the narrow encoding and written in UTF-8,
// piece by piece, each piece ending at a line feed (a byte that no character of these encodings
// contains), so that no character is cut.
#pragma once

#include "output.h"

#include <cstdint>
#include <string>

class TextOutput {
public:
    enum class Mode { Unchanged, Convert };
    // What to do with a piece that is not valid text: stop converting (the caller starts again
    // with Unchanged, as the window saves such a plaintext), or write it and the rest unchanged.
    enum class OnInvalidText { Stop, KeepBytesFromThere };

    TextOutput(OutputSink& sink, Mode mode, OnInvalidText onInvalid);
    ~TextOutput();
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    // Adds decoded bytes; false when the sink refused them or the text stopped (see invalidText()).
    bool add(const char* data, std::size_t size);
    // Writes what is held back; false as for add().
    bool finish();

    // True when a piece was not valid text in the narrow encoding.
    bool invalidText() const { return m_invalidAt >= 0; }
    // Where the first such piece started in the decoded bytes, or -1.
    std::int64_t invalidAt() const { return m_invalidAt; }

private:
    bool writeHeldBack();

    OutputSink& m_sink;
    Mode m_mode;
    OnInvalidText m_onInvalid;
    std::string m_heldBack;  // the bytes after the last line feed, waiting for the rest of their line
    std::string m_converted;
    std::uint64_t m_position = 0;  // decoded bytes before m_heldBack
    std::int64_t m_invalidAt = -1;
};
