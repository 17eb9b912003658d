// A text's bytes in an encoding, exactly or not at all: the conversions below a password's bytes.
#pragma once

#include <wx/strconv.h>

#include <cstddef>
#include <string>

// Where a password's bytes may come from.
enum class PasswordEncoding { narrow, utf8 };
// The text in the encoding, into *bytes, where the encoding holds each of its characters exactly;
// false, with nothing in *bytes, where it does not (or where the text is no characters). Each
// system's own (passwordbytes_*).
bool bytesExactly(PasswordEncoding encoding, const wchar_t* text, std::size_t length,
                  std::string* bytes);
// The text's bytes in the toolkit's `conv`, into *bytes; false, with nothing in *bytes, where it
// cannot write them all.
bool bytesIn(const wxMBConv& conv, const wchar_t* text, std::size_t length, std::string* bytes);
