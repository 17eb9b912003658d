#include "decode/exactbytes.h"

#include <wx/strconv.h>

#include <algorithm>

namespace {

// A UTF-16 surrogate's value, which is no character (UTF-8 would write it all the same).
bool isSurrogate(wchar_t unit) { return unit >= 0xd800 && unit <= 0xdfff; }

}  // namespace

// The C library's conversion writes a character only where the locale's encoding has it.
bool bytesExactly(PasswordEncoding encoding, const wchar_t* text, std::size_t length,
                  std::string* bytes)
{
    bytes->clear();
    if (std::any_of(text, text + length, isSurrogate))
        return false;
    const wxMBConv& conv = encoding == PasswordEncoding::narrow
                               ? wxConvLibc
                               : static_cast<const wxMBConv&>(wxConvUTF8);
    return bytesIn(conv, text, length, bytes);
}
