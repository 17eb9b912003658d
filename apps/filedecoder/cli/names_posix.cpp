// Names and messages as bytes on POSIX: any bytes make a name, in any narrow encoding.
#include "cli/names.h"

#include "decode/charset.h"

#include <wx/strconv.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// A byte that is no character where it stands takes the place of this character plus its value, as
// in the toolkit's UTF-8 conversion (MAP_INVALID_UTF8_TO_PUA), and turns back into that byte.
constexpr wchar_t kFirstByteStandIn = 0x100000;

bool isByteStandIn(wchar_t character)
{
    return character >= kFirstByteStandIn && character <= kFirstByteStandIn + 0xFF;
}

// Converted units, put into a buffer of `room` units, or only counted where there is no buffer.
template <typename Unit>
class ConvertedUnits {
public:
    ConvertedUnits(Unit* buffer, std::size_t room) : m_buffer(buffer), m_room(room) {}

    // False where the buffer is full.
    bool put(Unit unit)
    {
        if (m_buffer != nullptr) {
            if (m_count == m_room)
                return false;
            m_buffer[m_count] = unit;
        }
        ++m_count;
        return true;
    }

    std::size_t count() const { return m_count; }

private:
    Unit* m_buffer;
    std::size_t m_room;
    std::size_t m_count = 0;
};

// The C library's narrow encoding, the locale's character set, in which any bytes make a name and
// give back exactly those bytes. The bytes are read as a whole, as the C library reads a string:
// read a character at a time, encodings that compose a letter with the mark after it (TCVN5712-1,
// CP1258) hold the letter back and lose the byte after it. Where that reading would not give back
// the same bytes (some are no character, or read as one that is written otherwise), each byte of
// ASCII stands for itself and each other byte for its stand-in. A character that the encoding
// cannot write becomes `substitute`, or fails the conversion where that is '\0'.
class ByteKeepingLibcConv : public wxMBConv {
public:
    explicit ByteKeepingLibcConv(char substitute) : m_substitute(substitute) {}

    std::size_t ToWChar(wchar_t* destination, std::size_t room, const char* source,
                        std::size_t length) const override
    {
        if (length == wxNO_LEN)
            length = std::strlen(source) + 1;
        std::wstring text;
        if (!readWhole(source, length, &text) || !writesBack(text, source, length))
            text = readByteByByte(source, length);
        ConvertedUnits<wchar_t> out(destination, room);
        for (const wchar_t character : text) {
            if (!out.put(character))
                return wxCONV_FAILED;
        }
        return out.count();
    }

    std::size_t FromWChar(char* destination, std::size_t room, const wchar_t* source,
                          std::size_t length) const override
    {
        if (length == wxNO_LEN)
            length = std::wcslen(source) + 1;
        ConvertedUnits<char> out(destination, room);
        std::mbstate_t state{};
        char bytes[MB_LEN_MAX];
        for (std::size_t at = 0; at < length; ++at) {
            std::size_t count = 1;
            if (isByteStandIn(source[at]))
                bytes[0] = static_cast<char>(source[at] - kFirstByteStandIn);
            else
                count = std::wcrtomb(bytes, source[at], &state);
            if (count == static_cast<std::size_t>(-1)) {
                if (m_substitute == '\0')
                    return wxCONV_FAILED;
                state = std::mbstate_t{};
                bytes[0] = m_substitute;
                count = 1;
            }
            for (std::size_t byte = 0; byte < count; ++byte) {
                if (!out.put(bytes[byte]))
                    return wxCONV_FAILED;
            }
        }
        return out.count();
    }

    wxMBConv* Clone() const override { return new ByteKeepingLibcConv(m_substitute); }

private:
    // The bytes read as the C library reads a string (mbsrtowcs), zero bytes included; false where
    // some bytes are no character.
    static bool readWhole(const char* source, std::size_t length, std::wstring* text)
    {
        for (std::size_t at = 0; at < length;) {
            const auto end =
                static_cast<std::size_t>(std::find(source + at, source + length, '\0') - source);
            const std::string piece(source + at,
                                    end - at);  // ends in a zero byte, as mbsrtowcs needs
            const char* next = piece.c_str();
            std::mbstate_t state{};
            const std::size_t count = std::mbsrtowcs(nullptr, &next, 0, &state);
            if (count == static_cast<std::size_t>(-1))
                return false;
            std::wstring wide(count, L'\0');
            next = piece.c_str();
            state = std::mbstate_t{};
            std::mbsrtowcs(&wide[0], &next, count, &state);
            *text += wide;
            if (end < length)
                *text += L'\0';
            at = end + 1;
        }
        return true;
    }

    // Whether the text is written as exactly these bytes.
    bool writesBack(const std::wstring& text, const char* source, std::size_t length) const
    {
        const std::size_t size = FromWChar(nullptr, 0, text.data(), text.size());
        if (size != length)
            return false;
        std::string bytes(size, '\0');
        return FromWChar(&bytes[0], size, text.data(), text.size()) == size &&
               bytes.compare(0, size, source, length) == 0;
    }

    // Each byte alone: ASCII that the encoding reads as itself stands for itself, any other byte
    // for its stand-in.
    static std::wstring readByteByByte(const char* source, std::size_t length)
    {
        std::wstring text;
        for (std::size_t at = 0; at < length; ++at) {
            const auto byte = static_cast<unsigned char>(source[at]);
            const bool itself = byte < 0x80 && std::btowc(byte) == static_cast<wint_t>(byte);
            text += itself ? static_cast<wchar_t>(byte) : standIn(source[at]);
        }
        return text;
    }

    static wchar_t standIn(char byte)
    {
        return static_cast<wchar_t>(kFirstByteStandIn + static_cast<unsigned char>(byte));
    }

    char m_substitute;
};

// How names are converted between bytes and the toolkit's text: exactly, whatever the bytes.
wxMBConv& nameConversion()
{
    static wxMBConvUTF8 utf8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    static ByteKeepingLibcConv narrow('\0');
    return narrowEncodingIsUtf8() ? static_cast<wxMBConv&>(utf8) : narrow;
}

// How messages become bytes: their names as nameConversion gives them, and in the rare character
// that the encoding cannot write, a question mark rather than no message at all.
wxMBConv& messageConversion()
{
    static ByteKeepingLibcConv narrow('?');
    return narrowEncodingIsUtf8() ? nameConversion() : narrow;
}

std::string bytesOf(const wxCharBuffer& bytes)
{
    return bytes.data() != nullptr ? std::string(bytes.data(), bytes.length()) : std::string();
}

}  // namespace

std::vector<wxString> programArguments(int argc, char** argv)
{
    wxConvFileName = &nameConversion();
    std::vector<wxString> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i], *wxConvFileName);
    return arguments;
}

std::string nameBytes(const wxString& name) { return bytesOf(name.fn_str()); }

std::string messageBytes(const wxString& message)
{
    return bytesOf(message.mb_str(messageConversion()));
}
