// norvalent-decode: decodes password-encoded files from the command line, for batches and scripts.
#include "charset.h"
#include "console.h"
#include "encodedinput.h"
#include "filework.h"
#include "options.h"
#include "output.h"
#include "password.h"
#include "progress.h"
#include "textout.h"
#include "texts.h"

#include <openssl/crypto.h>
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

void printLine(const wxString& text) { std::fprintf(stderr, "%s\n", static_cast<const char*>(text.mb_str())); }

// Failures of the file layer (saving) come through the toolkit's log: each goes to standard error
// after the name of the file being decoded, as the program's own messages do.
class FileMessages : public wxLog {
public:
    explicit FileMessages(bool quiet) : m_quiet(quiet) {}
    void setFile(const wxString& shownName) { m_file = shownName; }
    const wxString& file() const { return m_file; }
    void report(const wxString& message) const
    {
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
    if (!name.empty())
        output.path = wxFileName(options.hasDirectory ? options.directory : input.GetPath(wxPATH_GET_VOLUME), name)
                          .GetFullPath();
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
        m_messages.setFile(file == kStandardStream ? wxString(cli_texts::kStandardInput) : file);
        EncodedInput input(file);
        const char* error = input.openError();
        if (error == nullptr)
            error = input.prepare(m_password);
        if (error != nullptr)
            return failed(error);
        const Output output = outputFor(m_options, file);
        if (!output.toStandardOutput) {
            if (const char* refusal = refusedOutput(file, output.path))
                return failed(refusal);
            if (!m_options.force && wxFileName::Exists(output.path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
                return failed(wxString::Format(cli_texts::kOutputExists, output.path));
        }
        return writeText(input, output);
    }

private:
    bool failed(const wxString& message)
    {
        m_messages.report(message);
        return false;
    }

    bool writeText(EncodedInput& input, const Output& output)
    {
        // As the window saves: converted text, or where the decoded bytes are not text, the bytes.
        // A file is decoded again unchanged; a stream cannot be, so from the first piece that is not
        // text on, its bytes go out unchanged.
        const bool convert = !narrowEncodingIsUtf8();
        const auto onInvalid = input.canDecryptAgain() ? TextOutput::OnInvalidText::Stop
                                                       : TextOutput::OnInvalidText::KeepBytesFromThere;
        std::int64_t invalidAt = -1;
        const char* decodeError = nullptr;
        const auto writeWith = [&](TextOutput::Mode mode) {
            return [&, mode](OutputSink& sink) {
                ProgressLine progress(m_messages.file(), input.length(), showProgress());
                TextOutput text(sink, mode, onInvalid);
                const bool written = input.decrypt([&text](const char* data, std::size_t size) {
                    return text.add(data, size);
                }, progress, &decodeError) && text.finish();
                invalidAt = text.invalidAt();
                return written;
            };
        };
        bool written = send(output, writeWith(convert ? TextOutput::Mode::Convert : TextOutput::Mode::Unchanged));
        if (!written && decodeError == nullptr && invalidAt >= 0 && onInvalid == TextOutput::OnInvalidText::Stop)
            written = send(output, writeWith(TextOutput::Mode::Unchanged));
        if (decodeError != nullptr)
            return failed(decodeError);
        if (written && invalidAt >= 0 && onInvalid == TextOutput::OnInvalidText::KeepBytesFromThere)
            m_messages.report(wxString::Format(cli_texts::kNotTextFromHere, static_cast<unsigned long long>(invalidAt)));
        if (written && m_options.verbose)
            m_messages.report(wxString::Format(cli_texts::kDecodedTo, output.toStandardOutput ? wxString("-") : output.path));
        return written;
    }

    bool send(const Output& output, const OutputWriter& writer)
    {
        if (!output.toStandardOutput)
            return replaceWithText(output.path, writer);
        const char* error = nullptr;
        const bool written = writeToStandardOutput(writer, &error);
        if (error != nullptr)
            m_messages.report(error);
        return written;
    }

    bool showProgress() const { return !m_options.quiet && standardErrorIsTerminal(); }

    const Options& m_options;
    const std::string& m_password;
    FileMessages& m_messages;
};

std::vector<wxString> argumentsAfterProgramName()
{
    std::vector<wxString> arguments;
    for (int i = 1; i < wxTheApp->argc; ++i)
        arguments.push_back(wxTheApp->argv[i]);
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
    OPENSSL_cleanse(&password[0], password.size());
    delete wxLog::SetActiveTarget(nullptr);
    return status;
}
