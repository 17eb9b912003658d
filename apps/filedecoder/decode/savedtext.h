// What the saved text is made of the decoded bytes, chosen as they come and written to a sink.
//
// The saved text is the decoded bytes read as text in the narrow encoding and written in UTF-8,
// unless that would damage them: bytes that are no text (a file of a known type, bytes that text
// never holds, bytes that are no text in the narrow encoding) and text that is UTF-8 already are
// saved as they are. While the bytes are ASCII, both ways write the same bytes; the choice is made
// at the first byte beyond ASCII (with the rest of its piece looked through for control bytes): an
// ASCII byte that the narrow encoding reads as another character (Shift_JIS's backslash) decides
// nothing. A later byte can still overturn the choice: the text must then be written again from its
// start, in the form that restartIn() names.
//
// An XML document whose declaration at its very start (after a UTF-8 byte-order mark, if any) names
// an encoding other than UTF-8 (or ASCII) that the system can read is read in that encoding instead, whatever
// the narrow one, and written in UTF-8 with `UTF-8` in the declaration in place of that name; every
// other byte of the declaration stays. Where its bytes turn out to be no text in it, the text is
// written again in the form the pass began in, its declaration ignored.
#pragma once

#include "decode/charset.h"
#include "base/outcome.h"
#include "save/replace.h"
#include "base/secret.h"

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

// Whether an XML declaration's encoding is read before the form: in a text's first pass, and in the
// pass that writes what a check found; never after a restart.
enum class Declaration { read, ignored };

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
    // Writes to `sink` in `form`, or as an XML declaration says, and answers `noMemory` where memory
    // runs out. The narrow encoding is the one in force now.
    SavedText(ContentSink& sink, TextForm form, Declaration declaration, Outcome noMemory);
    ~SavedText();
    SavedText(const SavedText&) = delete;
    SavedText& operator=(const SavedText&) = delete;

    // Takes the next decoded bytes. Outcome::restart() when the text must start again in the form
    // that restartIn() names; failed
    // with the sink's own refusal, or with `noMemory` when memory ran out.
    Outcome add(const char* data, std::size_t size);
    // Ends the text; restarts or fails as add().
    Outcome finish();

    // After a stop: the form in which to write the whole text again.
    std::optional<TextForm> restartIn() const { return m_restartIn; }
    // After a finish, the form that the text was written in: unchanged or converted (from the
    // narrow encoding, or from the declared one).
    TextForm formWritten() const;
    // After a finish: whether it was read in the encoding that its XML declaration names.
    bool readAsDeclared() const { return m_state == State::declared; }
    // True once nothing that follows can change what is written: the bytes go on unchanged.
    bool settled() const { return m_state == State::unchanged; }

    // The longest start of a text that is looked through for an XML declaration.
    static constexpr std::size_t kLongestDeclaration = 512;

private:
    enum class State { declaration, undecided, utf8, converting, declared, unchanged };

    static State stateBeginning(TextForm form);

    // Holds the text's first bytes until they are an XML declaration or cannot be one.
    Outcome addToDeclaration(const unsigned char* data, std::size_t size);
    // Where an XML declaration is among the held first bytes: its start (after a byte-order mark),
    // its encoding's name and its end.
    struct DeclarationBytes {
        std::size_t begin, nameBegin, nameEnd, end;
    };
    // Goes on from the held first bytes, which hold the declaration `found` or none (nullptr), with
    // the rest of the piece.
    Outcome endDeclaration(const DeclarationBytes* found, const unsigned char* rest,
                           std::size_t size);
    // The converter from the encoding that the declaration names, where the system has one and
    // reads the declaration as itself in it; none for UTF-8 and ASCII.
    std::unique_ptr<TextConverter> declaredConverter(const DeclarationBytes& found);
    // Takes bytes once the declaration is behind.
    Outcome addInForm(const unsigned char* data, std::size_t size);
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
    // Writes what the converter made; no text means writing again in `otherwise`.
    Outcome convertedResult(TextConverter::Result result, TextForm otherwise);

    ContentSink& m_sink;
    TextForm m_form;
    State m_state;
    State m_stateInForm;                         // the state that the form begins in
    std::unique_ptr<TextConverter> m_converter;  // none where the bytes stay as they are
    const ByteReadings* m_readings = nullptr;
    bool m_printableIsItself = false;  // the narrow encoding reads printable ASCII as itself
    bool m_asciiMisread = false;       // it reads some ASCII byte as another character
    bool m_misreadPassed = false;      // and such a byte came before the choice
    Utf8Reading m_utf8;
    // Undecided: the bytes not written yet, the last ASCII byte (a character that may combine with
    // the next where the narrow encoding composes) and the first non-ASCII character begun.
    std::array<unsigned char, 8> m_held{};
    std::size_t m_heldLength = 0;
    // The first bytes, while they may still be an XML declaration.
    std::array<unsigned char, kLongestDeclaration> m_start{};
    std::size_t m_startLength = 0;
    Secret m_converted;
    std::optional<TextForm> m_restartIn;
    Outcome m_noMemory;
};
