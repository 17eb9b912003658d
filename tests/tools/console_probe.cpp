// Runs a console program in a console of its own and prints what that console then shows: each
// line of its screen buffer, without the spaces after it, in UTF-8, on this program's standard
// output. The program's standard error is the console; its standard input and output are NUL.
// The exit status is the program's (or 125 where it could not be run in a console).
// Usage: console_probe PROGRAM [ARGUMENT...]
#include <windows.h>

#include <string>

namespace {

constexpr int kNotRun = 125;

void writeUtf8(HANDLE output, const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                            nullptr, nullptr);
    DWORD written = 0;
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The command line after this program's own name, as Windows gave it.
std::wstring commandAfterOwnName()
{
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
        if (*line == L'"')
            quoted = !quoted;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

HANDLE inheritable(const wchar_t* name, DWORD access)
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING,
                       0, nullptr);
}

// Every line of the console's screen buffer down to the cursor's.
std::wstring shownLines(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info))
        return std::wstring();
    std::wstring lines;
    const SHORT width = info.dwSize.X;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring line(static_cast<size_t>(width), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, &line[0], static_cast<DWORD>(width), COORD{0, row},
                                    &read);
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        if (row < info.dwCursorPosition.Y || !line.empty())
            lines += line + L"\n";
    }
    return lines;
}

}  // namespace

int main()
{
    // This program's own output and error: AllocConsole puts the console's in their place.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const auto failed = [error](const std::wstring& what) {
        writeUtf8(error, L"console_probe: " + what + L" failed (error " +
                             std::to_wstring(GetLastError()) + L")\n");
        return kNotRun;
    };
    std::wstring command = commandAfterOwnName();
    if (command.empty()) {
        writeUtf8(error, L"Usage: console_probe PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    FreeConsole();
    if (!AllocConsole())
        return failed(L"AllocConsole");
    const HANDLE console = inheritable(L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
    const HANDLE nothing = inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE);
    if (console == INVALID_HANDLE_VALUE || nothing == INVALID_HANDLE_VALUE)
        return failed(L"opening CONOUT$ and NUL");
    // Wide enough that no line of the program's wraps.
    if (!SetConsoleScreenBufferSize(console, COORD{400, 200}))
        return failed(L"SetConsoleScreenBufferSize");

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = nothing;
    startup.hStdError = console;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return failed(L"CreateProcessW");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = kNotRun;
    GetExitCodeProcess(process.hProcess, &status);
    writeUtf8(output, shownLines(console));
    return static_cast<int>(status);
}
