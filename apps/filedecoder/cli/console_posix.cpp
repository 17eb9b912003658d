#include "cli/console.h"

#include "system/endingsignals.h"

#include <wx/strconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

}  // namespace

void writeToStandardError(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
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
    for (int signalNumber : outsideSignals()) {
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
    for (int signalNumber : outsideSignals()) {
        if (!isIgnored(signalNumber))
            sigaction(signalNumber, &g_savedActions[signalNumber], nullptr);
    }
    close(terminal);
    return read;
}
