#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings while echo is off, restored by a signal that ends the process there.
int g_terminal = -1;
struct termios g_savedSettings;

extern "C" void restoreTerminalAndExit(int signalNumber)
{
    tcsetattr(g_terminal, TCSAFLUSH, &g_savedSettings);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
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

// Reads up to a line end or the end of input, byte by byte so that nothing after the line is taken.
void readLine(int fd, std::string* line)
{
    line->clear();
    line->reserve(256);  // a password rarely outgrows it, so no stray copy is left behind
    char byte = 0;
    for (;;) {
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == '\n')
            return;
        line->push_back(byte);
    }
}

}  // namespace

void useBinaryStandardStreams() {}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool askOnTerminal(const char* prompt, std::string* answer)
{
    // The controlling terminal itself, so that standard input stays free for the data.
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        return false;
    struct termios settings;
    if (tcgetattr(terminal, &settings) != 0) {
        close(terminal);
        return false;
    }
    g_terminal = terminal;
    g_savedSettings = settings;
    const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int signalNumber : endingSignals)
        std::signal(signalNumber, restoreTerminalAndExit);
    struct termios silent = settings;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echo goes off before the prompt shows, so that no answer typed after it is dropped as typeahead.
    tcsetattr(terminal, TCSAFLUSH, &silent);
    writeAll(terminal, prompt, std::strlen(prompt));
    readLine(terminal, answer);
    tcsetattr(terminal, TCSANOW, &settings);
    writeAll(terminal, "\n", 1);  // the line end that was not echoed
    for (int signalNumber : endingSignals)
        std::signal(signalNumber, SIG_DFL);
    close(terminal);
    return true;
}
