// The system's narrow encoding, which the password and the decoded text are read in, and the
// conversion of text from it to UTF-8.
#pragma once

#include <wx/string.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Makes the C library's narrow encoding (wxConvLibc) the user's character set, as the ANSI code page
// is on Windows: takes LC_CTYPE from the environment, and UTF-8 where that is plain ASCII (the C and
// POSIX locales). Nothing to do on Windows.
void useUserCharacterSet();

// True when the narrow encoding is UTF-8.
bool narrowEncodingIsUtf8();

// The text with its ASCII letters in upper case: the one form of an encoding's name, in which the
// names are compared.
std::string upperCaseAscii(std::string text);

// How the narrow encoding reads each byte alone: as the same byte of ASCII (the same in UTF-8);
// as a control character that text never holds (decoding::isTextByte: NUL, say), the same in
// UTF-8 too; or as anything else (a character beyond ASCII, part of one, or none).
enum class ByteReading : std::uint8_t { itself, control, other };
using ByteReadings = std::array<ByteReading, 256>;

// Reads text in the narrow encoding in force when it is made (or in one that a document names) and
// writes it in UTF-8, a piece at a time, in memory bounded by the piece: a character that a piece's
// end cuts is completed by the next piece. What counts as text, and what each character becomes, is
// what the system's own converter says (iconv, or MultiByteToWideChar on Windows); a single-byte
// encoding goes through a table built from it once.
class TextConverter {
public:
    enum class Result { converted, notText, outOfMemory };
    // What the control bytes that text never holds (ByteReading::control) are: characters like
    // any other, as the system's converter reads them; or no text, as they are in a saved text.
    enum class ControlBytes { characters, notText };

    explicit TextConverter(ControlBytes controls = ControlBytes::characters);
    // Reads text in the encoding of that name (an IANA name, as an XML declaration gives it, in any
    // case): iconv's encoding of the name, or on Windows the code page that MultiByteToWideChar
    // knows by it. None where the system has no converter from it. May throw std::bad_alloc.
    static std::unique_ptr<TextConverter> forEncodingNamed(const std::string& name,
                                                           ControlBytes controls);
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    // Converts the piece into *utf8 (replacing what it held; its storage is reused, and the caller
    // wipes it when done). notText at the first byte sequence that is no character; outOfMemory when
    // memory runs out, or the system's converter cannot be had. Never throws.
    Result convert(const char* data, std::size_t size, std::string* utf8);

    // Ends the text, putting what is still to come into *utf8: notText when it ends inside a
    // character.
    Result finish(std::string* utf8);

    // How the narrow encoding reads each byte alone; all `other` where the converter could not be
    // had.
    const ByteReadings& byteReadings() const { return *m_readings; }

private:
    // Converts the text: the system's converter a piece at a time (SystemEngine, in the platform's
    // own file), or for a single-byte encoding a table read from it (TableEngine, charset.cpp).
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual Result convert(const char* data, std::size_t size, std::string* utf8) = 0;
        virtual Result finish(std::string* utf8) = 0;
    };
    class SystemEngine;
    class TableEngine;

    // Reads the encoding that the system knows as `encoding` (systemNameOf, narrowEncodingName).
    TextConverter(const std::string& encoding, ControlBytes controls);

    // The system's converter from the encoding it knows by that name; none where it cannot be had.
    // May throw std::bad_alloc.
    static std::unique_ptr<Engine> openSystemEngine(const std::string& encoding);
    // `system`'s reading of `text` from a fresh start to its end. May throw std::bad_alloc.
    static Result readAlone(Engine& system, const std::string& text, std::string* utf8);
    // How `system` reads each byte alone. May throw std::bad_alloc.
    static ByteReadings readEachByte(Engine& system);
    // True when no byte alone begins a longer character: `system` waits for no second byte. May
    // throw std::bad_alloc.
    static bool readsBytesAlone(Engine& system);
    // The narrow encoding's name, as the system knows it.
    static std::string narrowEncodingName();
    // The system's name of the encoding of that IANA name (iconv's; the code page's number on
    // Windows); empty where it knows none.
    static std::string systemNameOf(const std::string& name);
    // What is read once a process of each encoding, from `system`: how it reads each byte, and its
    // table (with control bytes as characters, and as no text); no table where its bytes do not
    // read alone. Shared: it is only read from, by any thread. May throw std::bad_alloc.
    struct EncodingFacts;
    static const EncodingFacts& factsFor(const std::string& encoding, Engine& system);
    // Sizes *utf8 for `count` input bytes at `perByte` bytes each, plus `extra`; false when memory
    // runs out.
    static bool sizeOutput(std::string* utf8, std::size_t count, std::size_t perByte,
                           std::size_t extra);

    std::shared_ptr<Engine> m_engine;
    // The system has no converter from the encoding (which, for the narrow one, means that memory
    // or descriptors ran out: Result::outOfMemory).
    bool m_noSystemConverter = false;
    // The system's converter refuses no control byte: each piece is looked through for them first.
    bool m_looksForControls = false;
    std::shared_ptr<const ByteReadings> m_readings;
};
