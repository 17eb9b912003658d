#include "decode/charset.h"

#include "base/secret.h"

#include <wx/msw/wrapwin.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

// The C library already uses the ANSI code page.
void useUserCharacterSet() {}

bool narrowEncodingIsUtf8() { return GetACP() == CP_UTF8; }

namespace {

// Bytes read into wide characters at a time: the size of the wide buffer.
constexpr std::size_t kChunk = 64 * 1024;
// A UTF-16 unit is at most three bytes of UTF-8 (a pair of them four), and a byte of text makes at
// most one unit.
constexpr std::size_t kUtf8PerByte = 3;

bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

std::size_t utf8SequenceLength(char lead)
{
    const unsigned char byte = static_cast<unsigned char>(lead);
    return byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
}

// The UTF-8 bytes before a sequence that the end cuts.
std::size_t wholeUtf8(const char* data, std::size_t size)
{
    std::size_t start = size;
    while (start > 0 && size - start < 3 && isUtf8Continuation(data[start - 1]))
        --start;
    if (start == 0)
        return size;
    const std::size_t lead = start - 1;
    return lead + utf8SequenceLength(data[lead]) > size ? lead : size;
}

}  // namespace

// MultiByteToWideChar (MB_ERR_INVALID_CHARS) from a code page (the ANSI one, or one that a
// document names) and WideCharToMultiByte to UTF-8, on text that ends at a character boundary: the
// bytes of a character that a piece's end cuts (a lone lead byte) are carried over to the next
// piece.
class TextConverter::SystemEngine final : public TextConverter::Engine {
public:
    explicit SystemEngine(UINT codePage) : m_codePage(codePage), m_wide(kChunk)
    {
        for (unsigned value = 0; value < 256; ++value)
            m_isLeadByte[value] = IsDBCSLeadByteEx(m_codePage, static_cast<BYTE>(value)) != FALSE;
    }
    ~SystemEngine() override
    {
        secrets::wipeMemory(m_carried.data(), m_carried.size());
        secrets::wipeMemory(m_wide.data(), m_wide.size() * sizeof(wchar_t));
    }
    SystemEngine(const SystemEngine&) = delete;
    SystemEngine& operator=(const SystemEngine&) = delete;

    Result convert(const char* data, std::size_t size, std::string* utf8) override
    {
        if (!sizeOutput(utf8, m_carriedLength + size, kUtf8PerByte, 0))
            return Result::outOfMemory;
        char* out = &(*utf8)[0];
        Result result = completeCarried(&data, &size, &out);
        if (result == Result::converted)
            result = convertPiece(data, size, &out);
        if (result == Result::converted)
            utf8->resize(static_cast<std::size_t>(out - utf8->data()));
        else
            utf8->clear();
        return result;
    }

    Result finish(std::string* utf8) override
    {
        utf8->clear();
        const Result result = m_carriedLength > 0 ? Result::notText : Result::converted;
        secrets::wipeMemory(m_carried.data(), m_carried.size());
        m_carriedLength = 0;
        return result;
    }

private:
    // The bytes before a character that the end cuts.
    std::size_t wholeCharacters(const char* data, std::size_t size) const
    {
        if (m_codePage == CP_UTF8)
            return wholeUtf8(data, size);
        std::size_t whole = 0;
        while (whole < size) {
            const std::size_t length =
                m_isLeadByte[static_cast<unsigned char>(data[whole])] ? 2 : 1;
            if (whole + length > size)
                break;
            whole += length;
        }
        return whole;
    }

    // Converts whole characters, no more than kChunk bytes, to *out.
    Result convertWhole(const char* data, std::size_t size, char** out)
    {
        const int wide =
            MultiByteToWideChar(m_codePage, MB_ERR_INVALID_CHARS, data, static_cast<int>(size),
                                m_wide.data(), static_cast<int>(m_wide.size()));
        if (wide == 0)
            return Result::notText;
        const int written =
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, m_wide.data(), wide, *out,
                                wide * static_cast<int>(kUtf8PerByte), nullptr, nullptr);
        if (written == 0)
            return Result::notText;
        *out += written;
        return Result::converted;
    }

    // Takes the piece's bytes one at a time after the carried ones until they make a character
    // (four bytes at most, so the carried ones are three at most).
    Result completeCarried(const char** data, std::size_t* size, char** out)
    {
        while (m_carriedLength > 0 && *size > 0) {
            m_carried[m_carriedLength++] = **data;
            ++*data;
            --*size;
            if (wholeCharacters(m_carried.data(), m_carriedLength) == m_carriedLength) {
                const Result result = convertWhole(m_carried.data(), m_carriedLength, out);
                m_carriedLength = 0;
                return result;
            }
        }
        return Result::converted;
    }

    Result convertPiece(const char* data, std::size_t size, char** out)
    {
        while (size > 0) {
            const std::size_t whole = wholeCharacters(data, std::min(size, kChunk));
            if (whole == 0)
                break;  // the piece ends inside a character
            const Result result = convertWhole(data, whole, out);
            if (result != Result::converted)
                return result;
            data += whole;
            size -= whole;
        }
        // Carried bytes are left only when the piece ended before they made a character.
        std::copy(data, data + size,
                  m_carried.begin() + static_cast<std::ptrdiff_t>(m_carriedLength));
        m_carriedLength += size;
        return Result::converted;
    }

    UINT m_codePage;
    std::array<bool, 256> m_isLeadByte{};
    std::vector<wchar_t> m_wide;
    std::array<char, 4> m_carried{};
    std::size_t m_carriedLength = 0;
};

std::unique_ptr<TextConverter::Engine> TextConverter::openSystemEngine(const std::string& encoding)
{
    return std::make_unique<SystemEngine>(static_cast<UINT>(std::stoul(encoding)));
}

std::string TextConverter::narrowEncodingName() { return std::to_string(GetACP()); }

namespace {

// The code pages that documents name, by their IANA names and the aliases in use. Only code pages
// whose characters are one byte, or a lead byte and one more: the pieces are cut between them.
// (GB18030's characters of four bytes, and the ISO-2022 and UTF-7 code pages, which take no
// MB_ERR_INVALID_CHARS, are not here; nor is US-ASCII, whose code page makes letters of the bytes
// beyond it.)
struct NamedCodePage {
    const char* name;
    UINT codePage;
};

// clang-format off
constexpr NamedCodePage kNamedCodePages[] = {
    {"IBM437", 437}, {"cp437", 437}, {"IBM850", 850}, {"cp850", 850}, {"IBM852", 852},
    {"IBM855", 855}, {"IBM857", 857}, {"IBM860", 860}, {"IBM861", 861}, {"IBM862", 862},
    {"IBM863", 863}, {"IBM864", 864}, {"IBM865", 865}, {"IBM866", 866}, {"cp866", 866},
    {"IBM869", 869}, {"windows-874", 874}, {"TIS-620", 874},
    {"Shift_JIS", 932}, {"MS_Kanji", 932}, {"csShiftJIS", 932}, {"Windows-31J", 932},
    {"GBK", 936}, {"GB2312", 936}, {"CP936", 936}, {"csGB2312", 936},
    {"KS_C_5601-1987", 949}, {"EUC-KR", 949}, {"csEUCKR", 949}, {"Big5", 950}, {"csBig5", 950},
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258},
    {"macintosh", 10000},
    {"KOI8-R", 20866}, {"csKOI8R", 20866}, {"KOI8-U", 21866},
    {"EUC-JP", 20932}, {"csEUCPkdFmtJapanese", 20932},
    {"Extended_UNIX_Code_Packed_Format_for_Japanese", 20932},
    {"ISO-8859-1", 28591}, {"ISO_8859-1", 28591}, {"latin1", 28591}, {"l1", 28591},
    {"ISO-8859-2", 28592}, {"ISO_8859-2", 28592}, {"latin2", 28592},
    {"ISO-8859-3", 28593}, {"ISO_8859-3", 28593}, {"latin3", 28593},
    {"ISO-8859-4", 28594}, {"ISO_8859-4", 28594}, {"latin4", 28594},
    {"ISO-8859-5", 28595}, {"ISO_8859-5", 28595}, {"cyrillic", 28595},
    {"ISO-8859-6", 28596}, {"ISO_8859-6", 28596}, {"arabic", 28596},
    {"ISO-8859-7", 28597}, {"ISO_8859-7", 28597}, {"greek", 28597},
    {"ISO-8859-8", 28598}, {"ISO_8859-8", 28598}, {"hebrew", 28598}, {"ISO-8859-8-I", 38598},
    {"ISO-8859-9", 28599}, {"ISO_8859-9", 28599}, {"latin5", 28599},
    {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"ISO_8859-15", 28605}, {"Latin-9", 28605},
};
// clang-format on

}  // namespace

std::string TextConverter::systemNameOf(const std::string& name)
{
    const std::string upper = upperCaseAscii(name);
    for (const NamedCodePage& known : kNamedCodePages) {
        if (upper == upperCaseAscii(known.name))
            return IsValidCodePage(known.codePage) ? std::to_string(known.codePage) : std::string();
    }
    return std::string();
}
