// Base64 armour: the form that `openssl enc -a` writes an encoded file in, its bytes as base64 text
// in lines of 64 characters (one line with -A). Such text begins "U2FsdGVkX1", the base64 of the
// header's "Salted__", as the file's first ten bytes. After them it is read as leniently as
// openssl's own decoder reads it on line lengths (any, groups of four may span lines), and strictly
// otherwise: base64 characters in whole groups of four, line ends (LF or CR LF) between them and
// after them, '=' padding only in the last group. Anything else is damage.
#pragma once

#include "base/outcome.h"

#include <wx/file.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace armour {

// The armour's first characters: "Salted__" in base64.
inline constexpr char kStart[] = "U2FsdGVkX1";
inline constexpr std::size_t kStartLength = sizeof kStart - 1;

// Whether a file's first bytes (`available` of them) begin armour.
bool begins(const unsigned char* head, std::size_t available);
// Whether the first bytes of a stream that is still coming (`available` of them) may yet begin
// armour.
bool mayBegin(const unsigned char* head, std::size_t available);

// What damaged armour gives: what a damaged file in the binary form gives (messages::kWrongPassword),
// since the format cannot tell damage from a wrong password.
Outcome damaged();

// Base64 text decoded piece by piece, however it is cut.
class Base64Text {
public:
    // Room for the bytes that the next `size` bytes of text decode to.
    static std::size_t decodedRoom(std::size_t size) { return (size + 3) / 4 * 3; }

    // Decodes the next `size` bytes of text into `out` (decodedRoom(size) bytes) and sets *written;
    // false where they break the form, which nothing after mends.
    bool decode(const unsigned char* text, std::size_t size, unsigned char* out,
                std::size_t* written);
    // Whether the text so far may end here: after a whole group.
    bool mayEndHere() const { return m_held == 0 && !m_damaged; }

private:
    // Copies the characters of the text to the held ones, without its line ends; false where a
    // carriage return stands elsewhere.
    bool keepCharacters(const unsigned char* text, std::size_t size);

    std::vector<char> m_characters;      // those of a group begun earlier, then the latest text's
    std::size_t m_held = 0;              // characters in m_characters
    bool m_carriageReturnEnded = false;  // the latest text, which the next must go on with a LF
    bool m_padded = false;               // a group with padding came: the text has ended
    bool m_damaged = false;
};

// The decoded bytes' last bytes kept by a scan: the cipher's last two blocks, which decide the
// padding.
inline constexpr std::size_t kKeptEnd = 32;

// What one pass over an armoured file's whole text finds: whether it is armour throughout, how
// many bytes it decodes to, and the last of them.
class Scan {
public:
    // Takes the text's next `size` bytes; false where they break the form.
    bool add(const unsigned char* text, std::size_t size);
    // Once all the text is in: whether it is whole armour.
    bool complete() const { return m_base64.mayEndHere(); }

    std::uint64_t decodedLength() const { return m_decodedLength; }
    // The decoded bytes' last min(decodedLength(), kKeptEnd).
    const unsigned char* end() const { return m_end.data() + kKeptEnd - endLength(); }
    std::size_t endLength() const;

private:
    void keepEnd(const unsigned char* decoded, std::size_t size);

    Base64Text m_base64;
    std::vector<unsigned char> m_decoded;
    std::uint64_t m_decodedLength = 0;
    std::array<unsigned char, kKeptEnd> m_end{};  // right-aligned
};

// How a read of decoded bytes ended.
enum class Read {
    done,
    failed,   // a read of the file failed, or its text ended first
    damaged,  // the text breaks the form
};

// An armoured file's decoded bytes, read in order from the start of its text.
class DecodedReader {
public:
    // Reads the first `textLength` bytes of `file`, `textPiece` bytes at a time, from wherever the
    // file was left between reads.
    DecodedReader(wxFile& file, std::uint64_t textLength, std::size_t textPiece);

    // The next `size` decoded bytes into `data`.
    Read read(unsigned char* data, std::size_t size);
    // Passes over the next `size` decoded bytes.
    Read skip(std::uint64_t size);
    // How much of the text has been read.
    std::uint64_t textRead() const { return m_textRead; }

private:
    // Reads and decodes the next piece of text; at least one decoded byte, or the failure.
    Read decodeMore();
    std::size_t available() const { return m_decodedLength - m_decodedBegin; }

    wxFile& m_file;
    std::uint64_t m_textLength;
    std::uint64_t m_textRead = 0;
    Base64Text m_base64;
    std::vector<unsigned char> m_text;
    std::vector<unsigned char> m_decoded;
    std::size_t m_decodedBegin = 0;
    std::size_t m_decodedLength = 0;
};

}  // namespace armour
