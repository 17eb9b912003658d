#include "console.h"

#include "charset.h"

#include <wx/strconv.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
// Those of them that come from outside; a closed pipe and a file size limit are met by a thread's
// own write.
constexpr int kOutsideSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void (*g_cleanup)() = nullptr;

// Ends the program as the signal would have: its default action (which for these is to end the
// program; the shell then reports 128 plus the signal's number).
void endAsTheSignalWould(int signalNumber)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

extern "C" void cleanUpAndEnd(int signalNumber)
{
    g_cleanup();
    endAsTheSignalWould(signalNumber);
}

// The terminal's settings while echo is off, and the actions the prompt's signals had before it,
// restored by a signal that ends the process there.
int g_terminal = -1;
struct termios g_savedSettings;
struct sigaction g_savedActions[NSIG];

extern "C" void restoreTerminalAndGoOn(int signalNumber)
{
    tcsetattr(g_terminal, TCSAFLUSH, &g_savedSettings);
    // What was there before decides: the clean-up above, or the default.
    sigaction(signalNumber, &g_savedActions[signalNumber], nullptr);
    if (g_savedActions[signalNumber].sa_handler == cleanUpAndEnd)
        cleanUpAndEnd(signalNumber);
    else
        endAsTheSignalWould(signalNumber);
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

template <std::size_t count>
sigset_t signalSet(const int (&signalNumbers)[count])
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : signalNumbers)
        sigaddset(&set, signalNumber);
    return set;
}

}  // namespace

void cleanUpOnEndingSignals(void (*cleanup)())
{
    g_cleanup = cleanup;
    struct sigaction action {};
    action.sa_handler = cleanUpAndEnd;
    action.sa_mask = signalSet(kEndingSignals);
    for (int signalNumber : kEndingSignals) {
        if (!isIgnored(signalNumber))
            sigaction(signalNumber, &action, nullptr);
    }
}

void startThreadsWithoutOutsideSignals(const std::function<void()>& startThreads)
{
    const sigset_t outside = signalSet(kOutsideSignals);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &outside, &before);
    startThreads();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::vector<wxString> programArguments(int argc, char** argv)
{
    static wxMBConvUTF8 utf8Bytes(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    if (narrowEncodingIsUtf8())
        wxConvFileName = &utf8Bytes;
    else
        wxConvFileName = &wxConvLibc;
    std::vector<wxString> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i], *wxConvFileName);
    return arguments;
}

std::string nameBytes(const wxString& name)
{
    const wxCharBuffer bytes = name.fn_str();
    return bytes.data() != nullptr ? std::string(bytes.data(), bytes.length()) : std::string();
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
    *identity = "file:" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    return true;
}

bool isStandardInput(const wxString& path)
{
    struct stat named, input;
    return ::stat(path.fn_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
           named.st_dev == input.st_dev && named.st_ino == input.st_ino;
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
