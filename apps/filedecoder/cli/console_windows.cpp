#include "console.h"

#include "charset.h"

#include <wx/msw/wrapwin.h>

#include <shellapi.h>

#include <cstdio>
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

void (*g_cleanup)() = nullptr;

// Ctrl+C, Ctrl+Break, a closed console, a logoff or shutdown: clean up, then let the system's
// default handling end the program.
BOOL WINAPI cleanUpAndEnd(DWORD)
{
    g_cleanup();
    return FALSE;
}

void writeText(HANDLE console, const wchar_t* text)
{
    DWORD written = 0;
    WriteConsoleW(console, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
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

// The line typed on the console, as the console gives it (UTF-16), wiped when it goes.
class TypedLine {
public:
    TypedLine() = default;
    ~TypedLine()
    {
        m_text.resize(m_text.capacity());
        SecureZeroMemory(&m_text[0], m_text.size() * sizeof(wchar_t));
    }
    TypedLine(const TypedLine&) = delete;
    TypedLine& operator=(const TypedLine&) = delete;
    std::wstring& text() { return m_text; }

private:
    std::wstring m_text;
};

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

std::string nameBytes(const wxString& name) { return std::string(name.mb_str()); }

void fillClosedStandardStreams() {}

bool fileIdentity(const wxString& path, std::string* identity)
{
    const HANDLE file = CreateFileW(path.wc_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (known)
        *identity = "file:" + std::to_string(info.dwVolumeSerialNumber) + ":" +
                    std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
    return known;
}

// Standard input is a copy of the file's handle there; the comparison is left to the refusals that
// compare names.
bool isStandardInput(const wxString&) { return false; }

void cleanUpOnEndingSignals(void (*cleanup)())
{
    g_cleanup = cleanup;
    SetConsoleCtrlHandler(cleanUpAndEnd, TRUE);
}

void startThreadsWithoutOutsideSignals(const std::function<void()>& startThreads)
{
    startThreads();
}

void useBinaryStandardStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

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
    SetConsoleMode(input.get(),
                   (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    TypedLine line;
    const LineRead read = readFirstLine<wchar_t>(
        [&input](wchar_t* unit) { return readUnit(input.get(), unit); }, &line.text());
    if (read == LineRead::tooLong)
        FlushConsoleInputBuffer(input.get());
    SetConsoleMode(input.get(), mode);
    writeText(output.get(), L"\r\n");
    if (read == LineRead::read)
        *answer = Secret(passwordBytes(wxString(line.text())));
    return read;
}
