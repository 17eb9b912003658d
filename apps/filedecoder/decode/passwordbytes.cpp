/*
 * Turns typed characters into password bytes, and those bytes into the ones another system would
 * give. The second step goes back through wide text, decoding in the narrow encoding and encoding
 * in the other. The wide copies made here are wiped when their scope ends.
 */
#include "decode/passwordbytes.h"

#include "decode/charset.h"
#include "decode/exactbytes.h"

#include <wx/strconv.h>

#include <algorithm>

namespace {

// The text that the bytes in `conv` make; empty where they make none. Wiped when it goes.
class WideText {
public:
    WideText(const wxMBConv& conv, const std::string& bytes)
    {
        const std::size_t length = conv.ToWChar(nullptr, 0, bytes.data(), bytes.size());
        if (length == wxCONV_FAILED || length == 0)
            return;
        m_text.assign(length, L'\0');
        if (conv.ToWChar(&m_text[0], length, bytes.data(), bytes.size()) == wxCONV_FAILED)
            m_text.clear();
    }
    ~WideText() { secrets::wipe(m_text); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    const std::wstring& text() const { return m_text; }

private:
    std::wstring m_text;
};

}  // namespace

std::string passwordBytes(const wchar_t* text, std::size_t length)
{
    std::string bytes;
    // bytesExactly clears its output first, so a failed narrow try leaves nothing before the UTF-8
    // bytes; if both fail, the result is empty.
    if (!bytesExactly(PasswordEncoding::narrow, text, length, &bytes))
        bytesExactly(PasswordEncoding::utf8, text, length, &bytes);
    return bytes;
}

std::string passwordBytes(const wxString& password)
{
    wxWCharBuffer wide = password.wc_str();
    // Declared after the buffer, so it wipes before the buffer frees its memory.
    const WipeOnExit wipeWide(wide.data(), wide.length() * sizeof(wchar_t));
    return passwordBytes(wide.data(), wide.length());
}

std::optional<Secret> passwordBytesElsewhere(const std::string& bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }))
        return std::nullopt;
    static const wxCSConv windows1252(wxFONTENCODING_CP1252);
    const bool utf8 = narrowEncodingIsUtf8();
    const WideText typed(utf8 ? static_cast<const wxMBConv&>(wxConvUTF8) : wxConvLibc, bytes);
    if (typed.text().empty())
        return std::nullopt;
    Secret elsewhere;
    const wxMBConv& there = utf8 ? static_cast<const wxMBConv&>(windows1252) : wxConvUTF8;
    // Where the narrow encoding is UTF-8, "é" arrives as C3 A9, becomes one wide character and
    // leaves as E9.
    if (!bytesIn(there, typed.text().data(), typed.text().size(), &elsewhere.bytes()) ||
        elsewhere.bytes() == bytes)
        return std::nullopt;
    return elsewhere;
}
