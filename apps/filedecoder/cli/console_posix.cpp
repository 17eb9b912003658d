#include "console.h"

#include "charset.h"

#include <wx/strconv.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal's settings while echo is off, and the actions the prompt's signals had before it,
// restored by a signal that ends the process there.
int g_terminal = -1;
struct termios g_savedSettings;
struct sigaction g_savedActions[NSIG];

extern "C" void restoreTerminalAndGoOn(int signalNumber)
{
    tcsetattr(g_terminal, TCSAFLUSH, &g_savedSettings);
    // What was there before decides (the program's clean-up, or the default): the signal, raised
    // again, reaches it as soon as this handler returns.
    sigaction(signalNumber, &g_savedActions[signalNumber], nullptr);
    raise(signalNumber);
}

bool isIgnored(int signalNumber)
{
    struct sigaction current;
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void writeAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t wrote = write(fd, text, length);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        text += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}

// The next byte of a descriptor, for readFirstLine; a read that a signal interrupted is tried again.
CharacterRead readByte(int fd, char* byte)
{
    ssize_t got;
    do
        got = read(fd, byte, 1);
    while (got < 0 && errno == EINTR);
    return got > 0 ? CharacterRead::got : got == 0 ? CharacterRead::ended : CharacterRead::failed;
}

// A byte that is no character where it stands takes the place of this character plus its value, as
// in the toolkit's UTF-8 conversion (MAP_INVALID_UTF8_TO_PUA), and turns back into that byte.
constexpr wchar_t kFirstByteStandIn = 0x100000;

bool isByteStandIn(wchar_t character)
{
    return character >= kFirstByteStandIn && character <= kFirstByteStandIn + 0xFF;
}

// Converted units, put into a buffer of `room` units, or only counted where there is no buffer.
template <typename Unit>
class ConvertedUnits {
public:
    ConvertedUnits(Unit* buffer, std::size_t room) : m_buffer(buffer), m_room(room) {}

    // False where the buffer is full.
    bool put(Unit unit)
    {
        if (m_buffer != nullptr) {
            if (m_count == m_room)
                return false;
            m_buffer[m_count] = unit;
        }
        ++m_count;
        return true;
    }

    std::size_t count() const { return m_count; }

private:
    Unit* m_buffer;
    std::size_t m_room;
    std::size_t m_count = 0;
};

// The C library's narrow encoding, the locale's character set, in which any bytes make a name and
// give back exactly those bytes: each byte that is no character there becomes its stand-in. A
// character that the encoding cannot write becomes `substitute`, or fails the conversion where that
// is '\0'.
class ByteKeepingLibcConv : public wxMBConv {
public:
    explicit ByteKeepingLibcConv(char substitute) : m_substitute(substitute) {}

    std::size_t ToWChar(wchar_t* destination, std::size_t room, const char* source,
                        std::size_t length) const override
    {
        if (length == wxNO_LEN)
            length = std::strlen(source) + 1;
        ConvertedUnits<wchar_t> out(destination, room);
        std::mbstate_t state{};
        for (std::size_t at = 0; at < length;) {
            wchar_t character = L'\0';
            std::size_t used = std::mbrtowc(&character, source + at, length - at, &state);
            // 0: a zero byte. More than is left: no character, or one cut off by the end; and a
            // character that reads as a stand-in would not turn back into its bytes: either way the
            // first byte stands for itself.
            if (used == 0) {
                used = 1;
            } else if (used > length - at || isByteStandIn(character)) {
                state = std::mbstate_t{};
                character = standIn(source[at]);
                used = 1;
            }
            if (!out.put(character))
                return wxCONV_FAILED;
            at += used;
        }
        return out.count();
    }

    std::size_t FromWChar(char* destination, std::size_t room, const wchar_t* source,
                          std::size_t length) const override
    {
        if (length == wxNO_LEN)
            length = std::wcslen(source) + 1;
        ConvertedUnits<char> out(destination, room);
        std::mbstate_t state{};
        char bytes[MB_LEN_MAX];
        for (std::size_t at = 0; at < length; ++at) {
            std::size_t count = 1;
            if (isByteStandIn(source[at]))
                bytes[0] = static_cast<char>(source[at] - kFirstByteStandIn);
            else
                count = std::wcrtomb(bytes, source[at], &state);
            if (count == static_cast<std::size_t>(-1)) {
                if (m_substitute == '\0')
                    return wxCONV_FAILED;
                state = std::mbstate_t{};
                bytes[0] = m_substitute;
                count = 1;
            }
            for (std::size_t byte = 0; byte < count; ++byte) {
                if (!out.put(bytes[byte]))
                    return wxCONV_FAILED;
            }
        }
        return out.count();
    }

    wxMBConv* Clone() const override { return new ByteKeepingLibcConv(m_substitute); }

private:
    static wchar_t standIn(char byte)
    {
        return static_cast<wchar_t>(kFirstByteStandIn + static_cast<unsigned char>(byte));
    }

    char m_substitute;
};

// How names are converted between bytes and the toolkit's text: exactly, whatever the bytes.
wxMBConv& nameConversion()
{
    static wxMBConvUTF8 utf8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    static ByteKeepingLibcConv narrow('\0');
    return narrowEncodingIsUtf8() ? static_cast<wxMBConv&>(utf8) : narrow;
}

// How messages become bytes: their names as nameConversion gives them, and in the rare character
// that the encoding cannot write, a question mark rather than no message at all.
wxMBConv& messageConversion()
{
    static ByteKeepingLibcConv narrow('?');
    return narrowEncodingIsUtf8() ? nameConversion() : narrow;
}

std::string bytesOf(const wxCharBuffer& bytes)
{
    return bytes.data() != nullptr ? std::string(bytes.data(), bytes.length()) : std::string();
}

std::string identityOf(const struct stat& status)
{
    return "file:" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

bool regularFileIdentity(int fd, std::string* identity)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *identity = identityOf(status);
    return true;
}

}  // namespace

std::vector<wxString> programArguments(int argc, char** argv)
{
    wxConvFileName = &nameConversion();
    std::vector<wxString> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i], *wxConvFileName);
    return arguments;
}

std::string nameBytes(const wxString& name) { return bytesOf(name.fn_str()); }

std::string messageBytes(const wxString& message)
{
    return bytesOf(message.mb_str(messageConversion()));
}

void fillClosedStandardStreams()
{
    const char* const standIns[] = {"/dev/null", "/dev/full", "/dev/null"};
    const int modes[] = {O_RDONLY, O_WRONLY, O_WRONLY};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open(standIns[fd], modes[fd]);  // takes the lowest free number: this one
    }
}

bool fileIdentity(const wxString& path, std::string* identity)
{
    struct stat status;
    if (::stat(path.fn_str(), &status) != 0)
        return false;
    *identity = identityOf(status);
    return true;
}

bool isStandardInput(const wxString& path)
{
    struct stat named, input;
    return ::stat(path.fn_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
           named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

bool standardInputFileIdentity(std::string* identity)
{
    return regularFileIdentity(STDIN_FILENO, identity);
}

bool standardOutputFileIdentity(std::string* identity)
{
    return regularFileIdentity(STDOUT_FILENO, identity);
}

void useBinaryStandardStreams() {}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<LineRead> askOnTerminal(const char* prompt, Secret* answer)
{
    // The controlling terminal itself, so that standard input stays free for the data.
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        return std::nullopt;
    struct termios settings;
    if (tcgetattr(terminal, &settings) != 0) {
        close(terminal);
        return std::nullopt;
    }
    g_terminal = terminal;
    g_savedSettings = settings;
    struct sigaction restoring {};
    restoring.sa_handler = restoreTerminalAndGoOn;
    sigemptyset(&restoring.sa_mask);
    for (int signalNumber : kPromptSignals) {
        if (!isIgnored(signalNumber))
            sigaction(signalNumber, &restoring, &g_savedActions[signalNumber]);
    }
    struct termios silent = settings;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echo goes off before the prompt shows, so that no answer typed after it is dropped as typeahead.
    tcsetattr(terminal, TCSAFLUSH, &silent);
    writeAll(terminal, prompt, std::strlen(prompt));
    const LineRead read = readFirstLine<char>(
        [terminal](char* byte) { return readByte(terminal, byte); }, &answer->bytes());
    if (read == LineRead::tooLong)
        tcflush(terminal, TCIFLUSH);
    tcsetattr(terminal, TCSANOW, &settings);
    writeAll(terminal, "\n", 1);  // the line end that was not echoed
    for (int signalNumber : kPromptSignals) {
        if (!isIgnored(signalNumber))
            sigaction(signalNumber, &g_savedActions[signalNumber], nullptr);
    }
    close(terminal);
    return read;
}
