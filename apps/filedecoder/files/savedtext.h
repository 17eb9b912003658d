// What the saved text is made of the decoded bytes, chosen as they come and written to a sink.
//
// The saved text is the decoded bytes read as text in the narrow encoding and written in UTF-8,
// unless that would damage them: bytes that are no text (a file of a known type, bytes that text
// never holds, bytes that are no text in the narrow encoding) and text that is UTF-8 already are
// saved as they are. While the bytes are ASCII, both ways write the same bytes; the choice is made
// at the first byte that is not (with the rest of its piece looked through for control bytes), and a
// later byte can still overturn it: the text must then be written again from its start, in the form
// that restartIn() names.
#pragma once

#include "charset.h"
#include "outcome.h"
#include "replace.h"
#include "secret.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

// How the decoded bytes become the saved text.
enum class TextForm {
    chosen,     // as the bytes say, as they come
    unchanged,  // the bytes as they are
    converted,  // read in the narrow encoding and written in UTF-8; bytes that are no text in it,
                // or control bytes that text never holds, make it unchanged
};

// Reads UTF-8 a byte at a time: where a character ends, and whether the bytes are UTF-8 at all (no
// overlong forms, surrogates or code points beyond U+10FFFF).
class Utf8Reading {
public:
    enum class Step { characterEnded, inside, invalid };
    Step read(unsigned char byte);
    bool insideCharacter() const { return m_left != 0; }

private:
    unsigned m_left = 0;                        // continuation bytes still to come
    unsigned char m_low = 0x80, m_high = 0xbf;  // the range of the next one
};

class SavedText {
public:
    // Writes to `sink` in `form`, and answers `noMemory` where memory runs out. The narrow encoding
    // is the one in force now.
    SavedText(ContentSink& sink, TextForm form, Outcome noMemory);
    ~SavedText();
    SavedText(const SavedText&) = delete;
    SavedText& operator=(const SavedText&) = delete;

    // Takes the next decoded bytes. Stopped when the text must start again (restartIn()); failed
    // with the sink's own refusal, or with `noMemory` when memory ran out.
    Outcome add(const char* data, std::size_t size);
    // Ends the text; stopped or failed as add().
    Outcome finish();

    // After a stop: the form in which to write the whole text again.
    std::optional<TextForm> restartIn() const { return m_restartIn; }
    // After a finish, the form that the text was written in: unchanged or converted.
    TextForm formWritten() const;

private:
    enum class State { undecided, utf8, converting, unchanged };

    Outcome addUndecided(const unsigned char* data, std::size_t size);
    Outcome addUtf8(const unsigned char* data, std::size_t size);
    Outcome addConverted(const unsigned char* data, std::size_t size);
    // The first non-ASCII character is UTF-8, or it is not; the rest of the piece follows.
    Outcome decideUtf8(const unsigned char* rest, std::size_t size);
    Outcome decideConverted(const unsigned char* rest, std::size_t size);
    // Writes the held bytes and those given, unchanged.
    Outcome writeHeldAnd(const unsigned char* data, std::size_t size);
    Outcome write(const unsigned char* data, std::size_t size);
    void hold(unsigned char byte);
    Outcome restart(TextForm form);
    Outcome convertedResult(TextConverter::Result result);

    ContentSink& m_sink;
    State m_state;
    std::unique_ptr<TextConverter> m_converter;  // none where the bytes stay as they are
    const ByteReadings* m_readings = nullptr;
    bool m_printableIsItself = false;  // the narrow encoding reads printable ASCII as itself
    Utf8Reading m_utf8;
    // Undecided: the bytes not written yet, the last ASCII byte (a character that may combine with
    // the next where the narrow encoding composes) and the first non-ASCII character begun.
    std::array<unsigned char, 8> m_held{};
    std::size_t m_heldLength = 0;
    Secret m_converted;
    std::optional<TextForm> m_restartIn;
    Outcome m_noMemory;
};
