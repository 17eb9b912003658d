// The decoded bytes made into the text that is saved, as the window saves it: in a UTF-8 narrow
// encoding the bytes unchanged; otherwise read as text in the narrow encoding and written in UTF-8,
// piece by piece, each piece ending at a line feed (a byte that no character of these encodings
// contains), so that no character is cut.
#pragma once

#include "replace.h"

#include <cstdint>
#include <string>

class TextOutput {
public:
    enum class Mode { Unchanged, Convert };

    TextOutput(ContentSink& sink, Mode mode);
    ~TextOutput();
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    // Adds decoded bytes; false when the sink refused them or they are not text (see notText()).
    bool add(const char* data, std::size_t size);
    // Writes what is held back; false as for add().
    bool finish();

    // True when a piece was not valid text in the narrow encoding; nothing more is written then.
    bool notText() const { return m_notText; }

private:
    bool writeHeldBack();
    bool outOfMemory();

    ContentSink& m_sink;
    Mode m_mode;
    // The bytes after the last line feed, waiting for the rest of their line.
    std::string m_heldBack;
    std::string m_converted;
    bool m_notText = false;
};

// Counts the bytes instead of keeping them: the length a text will have.
class CountingSink : public ContentSink {
public:
    bool write(const char*, std::size_t size) override
    {
        m_count += size;
        return true;
    }
    std::uint64_t count() const { return m_count; }

private:
    std::uint64_t m_count = 0;
};
