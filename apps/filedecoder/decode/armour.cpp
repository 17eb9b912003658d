/*
 * Turns base64 text into bytes in pieces of whatever size the caller has. Base64Text carries up to
 * three characters of an unfinished group, and the need for a line feed after a carriage return,
 * from one piece to the next. Scan runs a whole text through it to learn the decoded length and
 * the last bytes; DecodedReader pulls a file's text through it on demand and hands out the bytes
 * in order. Damage is final: once a piece breaks the form, later ones are refused too.
 */
#include "decode/armour.h"

#include "decode/input.h"
#include "decoder/decoder.h"
#include "messages.h"

#include <wx/base64.h>

#include <algorithm>
#include <cstring>

static_assert(armour::kKeptEnd == decoding::kTailLength,
              "a scan keeps the bytes that the check of the padding reads");

namespace armour {

bool begins(const unsigned char* head, std::size_t available)
{
    return available >= kStartLength && std::memcmp(head, kStart, kStartLength) == 0;
}

bool mayBegin(const unsigned char* head, std::size_t available)
{
    // Compares only what has arrived, so no bytes at all, or "U2Fs", give true here and false in
    // begins().
    return std::memcmp(head, kStart, std::min(available, kStartLength)) == 0;
}

Outcome damaged() { return Outcome::failed(Failure::wrongPassword, messages::kWrongPassword); }

bool Base64Text::decode(const unsigned char* text, std::size_t size, unsigned char* out,
                        std::size_t* written)
{
    *written = 0;
    // The new characters are taken in before the check for padding: any held after a padded group
    // are damage, while line ends alone leave m_held at 0 and pass.
    m_damaged = m_damaged || !keepCharacters(text, size) || (m_padded && m_held != 0);
    // With 10 characters held, 8 are decoded now and 2 wait. At most 3 are left from earlier text,
    // so decodedRoom(size) is enough: 3 held and 1 new make a group of 3 bytes, and decodedRoom(1)
    // is 3.
    const std::size_t whole = m_held / 4 * 4;
    if (m_damaged || whole == 0)
        return !m_damaged;
    // The toolkit's strict decoder takes whole groups alone, and '=' only at their very end.
    const std::size_t decoded = wxBase64Decode(out, decodedRoom(size), m_characters.data(), whole,
                                               wxBase64DecodeMode_Strict);
    if (decoded == wxCONV_FAILED) {
        m_damaged = true;
        return false;
    }
    m_padded = m_characters[whole - 1] == '=';
    std::memmove(m_characters.data(), m_characters.data() + whole, m_held - whole);
    m_held -= whole;
    *written = decoded;
    return true;
}

bool Base64Text::keepCharacters(const unsigned char* text, std::size_t size)
{
    if (m_characters.size() < m_held + size)
        m_characters.resize(m_held + size);
    const unsigned char* next = text;
    const unsigned char* const stop = text + size;
    // The carriage return itself was dropped with the text before, so only a line feed may come
    // now. The loop below then passes over it as an empty line.
    if (m_carriageReturnEnded && next < stop) {
        if (*next != '\n')
            return false;
        m_carriageReturnEnded = false;
    }
    while (next < stop) {
        const auto* lineFeed =
            static_cast<const unsigned char*>(std::memchr(next, '\n', std::size_t(stop - next)));
        const unsigned char* charactersEnd = lineFeed != nullptr ? lineFeed : stop;
        // A carriage return ends a line before its line feed, which the next text may bring.
        if (charactersEnd > next && charactersEnd[-1] == '\r') {
            --charactersEnd;
            m_carriageReturnEnded = lineFeed == nullptr;
        }
        // Only the one carriage return at the line's end is dropped. Another within the line is
        // copied like a character, and the strict decoder refuses it.
        const auto length = static_cast<std::size_t>(charactersEnd - next);
        std::memcpy(m_characters.data() + m_held, next, length);
        m_held += length;
        next = lineFeed != nullptr ? lineFeed + 1 : stop;
    }
    return true;
}

bool Scan::add(const unsigned char* text, std::size_t size)
{
    const std::size_t room = Base64Text::decodedRoom(size);
    if (m_decoded.size() < room)
        m_decoded.resize(room);
    std::size_t written = 0;
    if (!m_base64.decode(text, size, m_decoded.data(), &written))
        return false;
    m_decodedLength += written;
    keepEnd(m_decoded.data(), written);
    return true;
}

std::size_t Scan::endLength() const
{
    return static_cast<std::size_t>(std::min<std::uint64_t>(m_decodedLength, kKeptEnd));
}

void Scan::keepEnd(const unsigned char* decoded, std::size_t size)
{
    // The newest bytes stay at the right end: 10 new ones move the latest 22 to the front and fill
    // places 22 to 31, while 100 new ones replace all 32 with their own last 32.
    const std::size_t kept = std::min(size, kKeptEnd);
    std::memmove(m_end.data(), m_end.data() + kept, kKeptEnd - kept);
    std::memcpy(m_end.data() + kKeptEnd - kept, decoded + size - kept, kept);
}

// textPiece must be at least 1, since decodeMore() gets through the text by pieces of that size.
DecodedReader::DecodedReader(wxFile& file, std::uint64_t textLength, std::size_t textPiece)
    : m_file(file), m_textLength(textLength), m_text(textPiece),
      m_decoded(Base64Text::decodedRoom(textPiece))
{
}

Read DecodedReader::read(unsigned char* data, std::size_t size)
{
    while (size > 0) {
        // Bytes copied before a failure stay in the caller's buffer, so it is filled only when the
        // result is Read::done.
        if (available() == 0) {
            const Read more = decodeMore();
            if (more != Read::done)
                return more;
        }
        const std::size_t now = std::min(size, available());
        std::memcpy(data, m_decoded.data() + m_decodedBegin, now);
        m_decodedBegin += now;
        data += now;
        size -= now;
    }
    return Read::done;
}

Read DecodedReader::skip(std::uint64_t size)
{
    while (size > 0) {
        if (available() == 0) {
            const Read more = decodeMore();
            if (more != Read::done)
                return more;
        }
        // The minimum is taken in 64 bits, so a large size is not cut before it is compared.
        const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(size, available()));
        m_decodedBegin += now;
        size -= now;
    }
    return Read::done;
}

Read DecodedReader::decodeMore()
{
    // A piece may end inside the first group, or hold line ends alone.
    do {
        // Wanting more bytes than the text holds is a failure, not an end, so the caller has to
        // know how many to ask for.
        if (m_textRead == m_textLength)
            return Read::failed;
        const auto length = static_cast<std::size_t>(
            std::min<std::uint64_t>(m_text.size(), m_textLength - m_textRead));
        if (m_file.Seek(static_cast<wxFileOffset>(m_textRead)) == wxInvalidOffset ||
            readUpTo(m_file, m_text.data(), length) != static_cast<std::int64_t>(length))
            return Read::failed;
        // Moves on only after a full read, so a failed one leaves both the place in the text and
        // the held characters as they were.
        m_textRead += length;
        m_decodedBegin = 0;
        if (!m_base64.decode(m_text.data(), length, m_decoded.data(), &m_decodedLength))
            return Read::damaged;
    } while (m_decodedLength == 0);
    return Read::done;
}

}  // namespace armour
