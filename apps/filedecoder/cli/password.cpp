/*
 * Obtains the password from the one source that Options names and puts it into the caller's
 * Secret. A file and a descriptor share readFirstLineOf, the terminal is asked through
 * askOnTerminal, and an environment variable is taken whole. Each source's outcome becomes a
 * PasswordRead with an error text, and obtainPassword clears the password unless one was obtained.
 */
#include "cli/password.h"

#include "cli/console.h"
#include "cli/linereader.h"
#include "cli/texts.h"

#include <wx/file.h>

#include <cstdlib>

namespace {

LineRead readFirstLineOf(wxFile& file, Secret* password, bool* carriageReturn)
{
    // Reads one byte per call, so that no more is taken from a descriptor than readFirstLine asks
    // for.
    const auto readByte = [&file](char* byte) {
        const ssize_t got = file.Read(byte, 1);
        return got == wxInvalidOffset ? CharacterRead::failed
               : got == 0             ? CharacterRead::ended
                                      : CharacterRead::got;
    };
    const LineRead read = readFirstLine<char>(readByte, &password->bytes(), carriageReturn);
    // A file that holds no line at all gives the empty password, as it always has; only the
    // terminal tells the end of its input from an empty line.
    return read == LineRead::ended ? LineRead::read : read;
}

LineRead readFromFile(const wxString& path, Secret* password, bool* carriageReturn)
{
    wxFile file;
    return file.Open(path, wxFile::read) ? readFirstLineOf(file, password, carriageReturn)
                                         : LineRead::failed;
}

LineRead readFromDescriptor(const wxString& number, Secret* password, bool* carriageReturn)
{
    long descriptor = 0;
    // isDescriptorNumber has already bounded the number when the option was read, so the cast to
    // int keeps its value. The wxFile made from it would close the descriptor when destroyed,
    // hence the Detach on the way out.
    number.ToLong(&descriptor);
    wxFile file(static_cast<int>(descriptor));
    const LineRead read = readFirstLineOf(file, password, carriageReturn);
    file.Detach();  // the descriptor stays the caller's
    return read;
}

// How reading a source's line went; `unreadable` is the reason when the source fails.
PasswordRead fromLine(LineRead read, const wxString& unreadable, wxString* error)
{
    if (read == LineRead::read)
        return PasswordRead::obtained;
    *error = read == LineRead::tooLong ? wxString::Format(cli_texts::kPasswordTooLong, kLongestLine)
                                       : unreadable;
    return PasswordRead::failed;
}

PasswordRead fromTerminal(Secret* password, wxString* error)
{
    const std::optional<LineRead> read = askOnTerminal(cli_texts::kPrompt, password);
    if (read == LineRead::ended) {  // Ctrl+D: no password, which an empty line is not
        *error = cli_texts::kNoPasswordTyped;
        return PasswordRead::failed;
    }
    // An empty optional means there was no terminal to ask, which the caller gets as noTerminal,
    // apart from a read that failed.
    if (read)
        return fromLine(*read, cli_texts::kPasswordTerminalUnreadable, error);
    *error = cli_texts::kNoPasswordSource;
    return PasswordRead::noTerminal;
}

PasswordRead fromEnvironment(const wxString& name, Secret* password, wxString* error)
{
    const char* value = std::getenv(name.mb_str());
    // A variable that is set but empty gives the empty password; only an unset one is an error.
    // Line ends in the value are kept, as it does not pass through readFirstLine.
    if (value != nullptr) {
        password->bytes().assign(value);
        return PasswordRead::obtained;
    }
    *error = wxString::Format(cli_texts::kPasswordVariableUnset, name);
    return PasswordRead::failed;
}

PasswordRead readFromSource(const Options& options, Secret* password, wxString* error,
                            bool* carriageReturn)
{
    const wxString& argument = options.passwordArgument;
    switch (options.passwordSource) {
    case PasswordSource::file:
        return fromLine(readFromFile(argument, password, carriageReturn),
                        wxString::Format(cli_texts::kPasswordFileUnreadable, argument), error);
    case PasswordSource::descriptor:
        return fromLine(readFromDescriptor(argument, password, carriageReturn),
                        wxString::Format(cli_texts::kPasswordDescriptorUnreadable, argument),
                        error);
    case PasswordSource::environment:
        return fromEnvironment(argument, password, error);
    case PasswordSource::terminal:  // no password option
        break;
    }
    return fromTerminal(password, error);
}

}  // namespace

PasswordRead obtainPassword(const Options& options, Secret* password, wxString* error,
                            Secret* withCarriageReturn)
{
    bool carriageReturn = false;
    const PasswordRead read = readFromSource(options, password, error, &carriageReturn);
    if (read != PasswordRead::obtained) {
        password->clear();
        return read;
    }
    // Emptied first, so that an empty result means there is no second form to try. Where the
    // line's reading reported a carriage return, the second form is the password with it put back:
    // "abc" gives "abc\r". After a failed read this Secret is left untouched.
    withCarriageReturn->clear();
    if (carriageReturn) {
        std::string& bytes = withCarriageReturn->bytes();
        bytes.reserve(password->bytes().size() + 1);  // no copy left behind by a move
        bytes = password->bytes();
        bytes += '\r';
    }
    return read;
}
