// norvalent-decode: decodes password-encoded files from the command line, for batches and scripts.
#include "charset.h"
#include "console.h"
#include "encodedinput.h"
#include "filework.h"
#include "options.h"
#include "output.h"
#include "replace.h"
#include "password.h"
#include "progress.h"
#include "textout.h"
#include "texts.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

enum ExitStatus { kAllDecoded = 0, kSomeFailed = 1, kBadUsage = 2 };

void printLine(const wxString& text)
{
    std::fprintf(stderr, "%s\n", static_cast<const char*>(text.mb_str()));
}

// Failures of the file layer (saving) come through the toolkit's log: each goes to standard error
// after the name of the file being decoded, as the program's own messages do.
class FileMessages : public wxLog {
public:
    explicit FileMessages(bool quiet) : m_quiet(quiet) {}
    // The file the messages are about, and its progress line (null when none), which a message
    // takes the place of.
    void setFile(const wxString& shownName, ProgressLine* progress)
    {
        m_file = shownName;
        m_progress = progress;
    }
    void report(const wxString& message) const
    {
        if (m_progress != nullptr)
            m_progress->clear();
        if (!m_quiet)
            printLine(m_file + ": " + message);
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning)
            report(message);
    }

private:
    bool m_quiet;
    wxString m_file;
    ProgressLine* m_progress = nullptr;
};

struct Output {
    bool toStandardOutput = false;
    wxString path;  // empty when the input leaves no name
};

// Where a FILE's text goes: -o, else the name the save dialog proposes, in -d's folder or beside it.
Output outputFor(const Options& options, const wxString& file)
{
    Output output;
    if (options.hasOutput) {
        output.toStandardOutput = options.output == kStandardStream;
        output.path = options.output;
        return output;
    }
    const wxFileName input(file);
    const wxString name = proposeSaveLocation(input.GetFullName()).name;
    const wxString folder =
        options.hasDirectory ? options.directory : input.GetPath(wxPATH_GET_VOLUME);
    if (!name.empty())
        output.path = wxFileName(folder, name).GetFullPath();
    return output;
}

// What stops a file's text from being saved at `path` before any decoding; null when nothing does.
const char* refusedOutput(const wxString& file, const wxString& path)
{
    if (path.empty())
        return cli_texts::kNoOutputName;
    if (file != kStandardStream && wxFileName(path).SameAs(wxFileName(file)))
        return cli_texts::kOutputIsInput;
    return nullptr;
}

class FileDecoding {
public:
    FileDecoding(const Options& options, const std::string& password, FileMessages& messages)
        : m_options(options), m_password(password), m_messages(messages)
    {
    }

    // Decodes one FILE to its output; false after a failure, reported on standard error.
    bool decode(const wxString& file)
    {
        const wxString shownName =
            file == kStandardStream ? wxString(cli_texts::kStandardInput) : file;
        ProgressLine progress(shownName, !m_options.quiet && standardErrorIsTerminal());
        m_messages.setFile(shownName, &progress);
        const bool decoded = decodeWith(file, progress);
        m_messages.setFile(shownName, nullptr);
        return decoded;
    }

private:
    bool decodeWith(const wxString& file, ProgressLine& progress)
    {
        EncodedInput input(file);
        const char* error = input.openError();
        if (error == nullptr)
            error = input.prepare(m_password, progress);
        if (error != nullptr)
            return failed(error);
        const Output output = outputFor(m_options, file);
        if (!output.toStandardOutput) {
            if (const char* refusal = refusedOutput(file, output.path))
                return failed(refusal);
            if (!m_options.force &&
                wxFileName::Exists(output.path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
                return failed(wxString::Format(cli_texts::kOutputExists, output.path));
        }
        if (!writeText(input, output, progress))
            return false;
        if (m_options.verbose)
            m_messages.report(wxString::Format(cli_texts::kDecodedTo, output.path));
        return true;
    }

    bool failed(const wxString& message)
    {
        m_messages.report(message);
        return false;
    }

    // Writes the text as the window saves it: converted from the narrow encoding, or where the
    // plaintext is no text there, its bytes. Which one, and the text's length that the replacement
    // needs, take a first decryption that only counts.
    bool writeText(EncodedInput& input, const Output& output, ProgressLine& progress)
    {
        TextOutput::Mode mode = TextOutput::Mode::Unchanged;
        std::uint64_t textLength = input.plaintextLength();
        const char* error = nullptr;
        progress.expect(input.length(), 0);
        if (!narrowEncodingIsUtf8()) {
            progress.expect(2 * input.length(), 0);
            CountingSink counter;
            bool notText = false;
            if (decrypt(input, counter, TextOutput::Mode::Convert, progress, &error, &notText)) {
                mode = TextOutput::Mode::Convert;
                textLength = counter.count();
            } else if (!notText) {
                return failed(error);
            }
            progress.expect(2 * input.length(), input.length());
        }
        const ContentWriter writer = [&](ContentSink& sink) {
            bool notText = false;
            return decrypt(input, sink, mode, progress, &error, &notText);
        };
        if (!output.toStandardOutput) {
            const bool saved = replaceFile(output.path, textLength, writer);
            if (!saved && error != nullptr)  // else the replacement has said why
                failed(error);
            return saved;
        }
        const char* outputError = nullptr;
        const bool written = writeToStandardOutput(writer, &outputError);
        if (!written)
            failed(error != nullptr ? error : outputError);
        return written;
    }

    static bool decrypt(EncodedInput& input, ContentSink& sink, TextOutput::Mode mode,
                        ProgressLine& progress, const char** error, bool* notText)
    {
        TextOutput text(sink, mode);
        const PlaintextHandler toText = [&text](const char* data, std::size_t size) {
            return text.add(data, size);
        };
        const bool decrypted = input.decrypt(toText, progress, error) && text.finish();
        *notText = text.notText();
        return decrypted;
    }

    const Options& m_options;
    const std::string& m_password;
    FileMessages& m_messages;
};

// The arguments as the toolkit read them (on Windows, from the wide command line).
std::vector<wxString> argumentsAfterProgramName()
{
    const wxAppConsole* const app = wxAppConsole::GetInstance();  // the base library's, no GUI
    std::vector<wxString> arguments;
    for (int i = 1; i < app->argc; ++i)
        arguments.push_back(app->argv[i]);
    return arguments;
}

int badUsage(const wxString& error)
{
    printLine(wxString(cli_texts::kProgram) + ": " + error);
    printLine(cli_texts::kTryHelp);
    return kBadUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    useUserCharacterSet();
    const wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk())
        return kBadUsage;
    useBinaryStandardStreams();

    const ParsedCommandLine command = parseCommandLine(argumentsAfterProgramName());
    const Options& options = command.options;
    if (!command.error.empty())
        return badUsage(command.error);
    if (options.help) {
        std::fputs(cli_texts::kUsage, stdout);
        return kAllDecoded;
    }
    if (options.hasDirectory && !wxDirExists(options.directory))
        return badUsage(wxString::Format(cli_texts::kNoSuchDirectory, options.directory));

    std::string password;
    wxString passwordError;
    if (!obtainPassword(options, &password, &passwordError))
        return badUsage(passwordError);

    auto* messages = new FileMessages(options.quiet);
    delete wxLog::SetActiveTarget(messages);
    FileDecoding decoding(options, password, *messages);
    int status = kAllDecoded;
    for (const wxString& file : options.files)
        if (!decoding.decode(file))
            status = kSomeFailed;
    decoding::wipe(password);
    delete wxLog::SetActiveTarget(nullptr);
    return status;
}
