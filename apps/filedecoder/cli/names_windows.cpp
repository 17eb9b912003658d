// Names and messages as bytes on Windows: UTF-8, whatever the code page.
#include "cli/names.h"

#include <wx/msw/wrapwin.h>

#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

// Names and messages on standard error are UTF-8 wherever they go, so that a log holds every name
// whatever the code page. WideCharToMultiByte rather than the toolkit's strict UTF-8: a name may
// hold an unpaired surrogate (NTFS allows it), which shows as U+FFFD instead of losing the line.
std::string utf8Of(const wxString& text)
{
    const std::wstring wide = text.ToStdWstring();
    if (wide.empty())
        return std::string();
    // (far beyond any name or message; the bound keeps the UTF-8 within an int)
    const int units = static_cast<int>(std::min<std::size_t>(wide.size(), INT_MAX / 3));
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &bytes[0], size, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::vector<wxString> programArguments(int, char**)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<wxString> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i)
        arguments.emplace_back(wide[i]);
    LocalFree(wide);
    return arguments;
}

std::string nameBytes(const wxString& name) { return utf8Of(name); }

std::string messageBytes(const wxString& message) { return utf8Of(message); }
