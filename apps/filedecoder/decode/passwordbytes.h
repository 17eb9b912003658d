// The bytes that a typed password stands for: one rule for the window's field and the command
// line's console, so that a password typed in either opens the same files.
#pragma once

#include "base/secret.h"

#include <wx/string.h>

#include <cstddef>
#include <optional>
#include <string>

// The password's bytes in the narrow encoding (the ANSI code page on Windows), where it holds each
// of its characters exactly (no best-fit stand-ins); else its UTF-8 bytes; else none (text that is
// no characters, such as a lone surrogate). Leaves no copy of the password in freed memory.
std::string passwordBytes(const wchar_t* text, std::size_t length);
std::string passwordBytes(const wxString& password);

// The same password's bytes as another common system gives them, for a file made there: where the
// narrow encoding is not UTF-8, the UTF-8 bytes that `openssl enc` takes on Linux; where it is,
// the Windows-1252 bytes of a western Windows. None where they are the same bytes (ASCII) or where
// the password has no such bytes. `bytes` are in the narrow encoding.
std::optional<Secret> passwordBytesElsewhere(const std::string& bytes);
