// libFuzzer target for the settings file's reading. The input is a settings text in UTF-8 (bytes
// that are no UTF-8 read as Latin-1), and its first line, up to the first "=", is also asked for as
// a name. The answer must be what the format says, read here line by line: the value after the first
// "=" of the first line that is no comment, blank or "[section]" line and whose name before the
// "=", without the ASCII white space around it, is the name; empty without one. A value never holds a
// line end.
#include "decode/settingsfile.h"

#include <wx/strconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

wxString textOf(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    wxString text = wxString::FromUTF8(bytes, size);
    if (text.empty() && size != 0)
        text = wxString(bytes, wxConvISO8859_1, size);
    return text;
}

// ASCII's white space: what is stripped around a name.
bool isWhiteSpace(wxUniChar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

wxString withoutSpaceAround(const wxString& text)
{
    std::size_t begin = 0, end = text.length();
    while (begin < end && isWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1]))
        --end;
    return text.Mid(begin, end - begin);
}

wxString referenceValue(const wxString& text, const wxString& name)
{
    std::size_t at = 0;
    while (at < text.length()) {
        std::size_t end = at;
        while (end < text.length() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const wxString line = text.Mid(at, end - at);
        at = end + 1;
        const wxString start = withoutSpaceAround(line + "x");  // leading space only
        if (line.empty() || start == "x" || start[0] == '#' || start[0] == ';' || start[0] == '[')
            continue;
        const int equals = line.Find('=');
        const wxString key =
            equals == wxNOT_FOUND ? line : line.Left(static_cast<std::size_t>(equals));
        if (withoutSpaceAround(key) == name)
            return equals == wxNOT_FOUND ? wxString()
                                         : line.Mid(static_cast<std::size_t>(equals) + 1);
    }
    return wxString();
}

void check(const wxString& text, const wxString& name)
{
    const wxString value = settingValue(text, name);
    if (value != referenceValue(text, name) || value.find_first_of("\r\n") != wxString::npos)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const wxString text = textOf(data, size);
    check(text, "InitialPassword");
    check(text, withoutSpaceAround(text.BeforeFirst('\n').BeforeFirst('\r').BeforeFirst('=')));
    return 0;
}
