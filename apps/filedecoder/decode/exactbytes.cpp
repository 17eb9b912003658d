/*
 * Converts in two calls, one to measure and one to fill.
 */
#include "decode/exactbytes.h"

#include "base/secret.h"

bool bytesIn(const wxMBConv& conv, const wchar_t* text, std::size_t length, std::string* bytes)
{
    const std::size_t size = conv.FromWChar(nullptr, 0, text, length);
    if (size == wxCONV_FAILED)
        return false;
    bytes->assign(size, '\0');
    if (size == 0 || conv.FromWChar(&(*bytes)[0], size, text, length) != wxCONV_FAILED)
        return true;
    // A failed second call may leave part of a password.
    secrets::wipe(*bytes);
    return false;
}
