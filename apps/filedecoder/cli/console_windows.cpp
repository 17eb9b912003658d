#include "cli/console.h"

#include "decode/passwordbytes.h"

#include <wx/msw/wrapwin.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <io.h>

namespace {

// A console handle opened by name, closed at the end of the scope.
class ConsoleHandle {
public:
    explicit ConsoleHandle(const wchar_t* name)
        : m_handle(CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr))
    {
    }
    ~ConsoleHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The console input that the password prompt turned echo off on, and its mode before.
std::atomic<HANDLE> g_promptInput{nullptr};
std::atomic<DWORD> g_promptMode{0};

// Ctrl+C, a closed console and the like during the prompt: the console gets its echo back, then the
// handlers registered before this one (the program's clean-up, the system's default) go on.
BOOL WINAPI restoreEchoAndGoOn(DWORD)
{
    if (const HANDLE input = g_promptInput)
        SetConsoleMode(input, g_promptMode);
    return FALSE;
}

// Writes to a console in pieces that it takes in one call, never splitting a surrogate pair.
void writeText(HANDLE console, const wchar_t* text, std::size_t length)
{
    constexpr std::size_t kPiece = 8192;
    while (length > 0) {
        std::size_t piece = std::min(length, kPiece);
        if (piece < length && IS_HIGH_SURROGATE(text[piece - 1]))
            --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, text, static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0)
            return;
        text += written;
        length -= written;
    }
}

void writeText(HANDLE console, const wchar_t* text) { writeText(console, text, wcslen(text)); }

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

std::wstring wideOfUtf8(const std::string& bytes)
{
    if (bytes.empty())
        return std::wstring();
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max(units, 0)), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, &text[0], units);
    return text;
}

// The next UTF-16 unit of the line typed on the console, for readFirstLine; the console keeps the
// rest of the line for the next call.
CharacterRead readUnit(HANDLE console, wchar_t* unit)
{
    DWORD read = 0;
    if (!ReadConsoleW(console, unit, 1, &read, nullptr))
        return CharacterRead::failed;
    return read == 1 ? CharacterRead::got : CharacterRead::ended;
}

// Turns the console's echo off while it lives, for a line typed whole; the mode it had comes back
// afterwards, or when the program ends meanwhile.
class EchoOff {
public:
    EchoOff(HANDLE input, DWORD mode) : m_input(input), m_mode(mode)
    {
        g_promptMode = mode;
        g_promptInput = input;
        SetConsoleCtrlHandler(restoreEchoAndGoOn, TRUE);
        SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    ~EchoOff()
    {
        SetConsoleMode(m_input, m_mode);
        SetConsoleCtrlHandler(restoreEchoAndGoOn, FALSE);
        g_promptInput = nullptr;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE m_input;
    DWORD m_mode;
};

// The line typed on the console, as the console gives it (UTF-16), wiped when it goes.
class TypedLine {
public:
    TypedLine() = default;
    ~TypedLine() { secrets::wipe(m_text); }
    TypedLine(const TypedLine&) = delete;
    TypedLine& operator=(const TypedLine&) = delete;
    std::wstring& text() { return m_text; }

private:
    std::wstring m_text;
};

// Reads the line typed on the console (readFirstLine) without echoing it; after a line that is too
// long, drops what is still typed ahead.
LineRead readLineUnseen(HANDLE input, DWORD mode, std::wstring* line)
{
    const EchoOff unseen(input, mode);
    const LineRead read =
        readFirstLine<wchar_t>([input](wchar_t* unit) { return readUnit(input, unit); }, line);
    if (read == LineRead::tooLong)
        FlushConsoleInputBuffer(input);
    return read;
}

}  // namespace

void writeToStandardError(const std::string& bytes)
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(error)) {
        const std::wstring text = wideOfUtf8(bytes);
        writeText(error, text.data(), text.size());
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

void fillClosedStandardStreams() {}

void useBinaryStandardStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// A console, not merely a character device (NUL is one too).
bool standardErrorIsTerminal() { return isConsole(GetStdHandle(STD_ERROR_HANDLE)); }

std::optional<LineRead> askOnTerminal(const char* prompt, Secret* answer)
{
    // The console itself, so that standard input stays free for the data.
    const ConsoleHandle input(L"CONIN$");
    const ConsoleHandle output(L"CONOUT$");
    DWORD mode = 0;
    if (input.get() == INVALID_HANDLE_VALUE || output.get() == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(input.get(), &mode))
        return std::nullopt;
    writeText(output.get(), wxString(prompt).wc_str());
    TypedLine line;
    const LineRead read = readLineUnseen(input.get(), mode, &line.text());
    writeText(output.get(), L"\r\n");
    if (read == LineRead::read)
        *answer = Secret(passwordBytes(line.text().data(), line.text().size()));
    return read;
}
