#include "password.h"

#include "console.h"
#include "decoder.h"
#include "texts.h"

#include <wx/file.h>
#include <wx/log.h>

#include <cstdlib>

namespace {

// A password file's first line is all that is wanted: reading stops there. A longer line is no
// password (and perhaps the wrong file): it is refused rather than cut.
constexpr std::size_t kLongestLine = 64 * 1024;

enum class LineRead { read, failed, tooLong };

// Removes the line end: "\n", or "\r\n" as files written on Windows have it.
void dropLineEnd(std::string* line)
{
    if (!line->empty() && line->back() == '\n')
        line->pop_back();
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
}

// Reads the first line of an open file, a byte at a time so that nothing after it is consumed (the
// descriptor may carry more, such as the encoded data on standard input).
LineRead readFirstLine(wxFile& file, std::string* line)
{
    line->clear();
    line->reserve(256);  // no stray copies of a usual password from growing the string
    char byte = 0;
    for (;;) {
        const ssize_t got = file.Read(&byte, 1);
        if (got == wxInvalidOffset)
            return LineRead::failed;
        if (got == 0 || byte == '\n')
            break;
        if (line->size() == kLongestLine + 1)  // room for the "\r" of a "\r\n" line end
            return LineRead::tooLong;
        line->push_back(byte);
    }
    dropLineEnd(line);
    return line->size() > kLongestLine ? LineRead::tooLong : LineRead::read;
}

LineRead readFromFile(const wxString& path, std::string* password)
{
    wxLogNull quiet;  // the reason is ours to tell
    wxFile file;
    return file.Open(path, wxFile::read) ? readFirstLine(file, password) : LineRead::failed;
}

LineRead readFromDescriptor(const wxString& number, std::string* password)
{
    long descriptor = 0;
    number.ToLong(&descriptor);
    wxLogNull quiet;
    wxFile file(static_cast<int>(descriptor));
    const LineRead read = readFirstLine(file, password);
    file.Detach();  // the descriptor stays the caller's
    return read;
}

// The error for a line that could not be had from the source named by `failure` (a format with
// the source's name).
wxString lineError(LineRead read, const char* failure, const wxString& source)
{
    return read == LineRead::tooLong ? wxString::Format(cli_texts::kPasswordTooLong, kLongestLine)
                                     : wxString::Format(failure, source);
}

bool readFromEnvironment(const wxString& name, std::string* password)
{
    const char* value = std::getenv(name.mb_str());
    if (value == nullptr)
        return false;
    password->assign(value);
    return true;
}

}  // namespace

bool obtainPassword(const Options& options, std::string* password, wxString* error)
{
    const wxString& argument = options.passwordArgument;
    bool obtained = false;
    switch (options.passwordSource) {
    case PasswordSource::File: {
        const LineRead read = readFromFile(argument, password);
        obtained = read == LineRead::read;
        if (!obtained)
            *error = lineError(read, cli_texts::kPasswordFileUnreadable, argument);
        break;
    }
    case PasswordSource::Descriptor: {
        const LineRead read = readFromDescriptor(argument, password);
        obtained = read == LineRead::read;
        if (!obtained)
            *error = lineError(read, cli_texts::kPasswordDescriptorUnreadable, argument);
        break;
    }
    case PasswordSource::Environment:
        obtained = readFromEnvironment(argument, password);
        if (!obtained)
            *error = wxString::Format(cli_texts::kPasswordVariableUnset, argument);
        break;
    case PasswordSource::Terminal:
        obtained = askOnTerminal(cli_texts::kPrompt, password);
        if (!obtained)
            *error = cli_texts::kNoPasswordSource;
        break;
    }
    if (!obtained)
        decoding::wipe(*password);
    return obtained;
}
