#include "decode/exactbytes.h"

#include "base/secret.h"

#include <wx/msw/wrapwin.h>

// WideCharToMultiByte without best-fit stand-ins, which would turn, say, "Ā" into "A": another
// password.
bool bytesExactly(PasswordEncoding encoding, const wchar_t* text, std::size_t length,
                  std::string* bytes)
{
    bytes->clear();
    if (length == 0)
        return true;
    const UINT codePage =
        encoding == PasswordEncoding::narrow ? GetACP() : static_cast<UINT>(CP_UTF8);
    // UTF-8 takes no best-fit flag: it refuses what is no character (a lone surrogate) itself.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL substituted = FALSE;
    BOOL* const anySubstituted = utf8 ? nullptr : &substituted;
    const int units = static_cast<int>(length);
    const int size =
        WideCharToMultiByte(codePage, flags, text, units, nullptr, 0, nullptr, anySubstituted);
    if (size <= 0 || substituted)
        return false;
    bytes->assign(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, text, units, &(*bytes)[0], size, nullptr,
                            anySubstituted) == size &&
        !substituted)
        return true;
    secrets::wipe(*bytes);
    return false;
}
