// norvalent-decode: decodes password-encoded files from the command line, for batches and scripts.
#include "charset.h"
#include "console.h"
#include "crashdumps.h"
#include "encodedfile.h"
#include "filework.h"
#include "options.h"
#include "password.h"
#include "progress.h"
#include "replace.h"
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

// A message about one FILE, after the FILE's name as it was given.
void printAbout(const wxString& name, const wxString& message)
{
    std::fprintf(stderr, "%s: %s\n", nameBytes(name).c_str(), static_cast<const char*>(message.mb_str()));
}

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

bool samePlace(const wxString& a, const wxString& b) { return wxFileName(a).SameAs(wxFileName(b)); }

// What stops FILE number `index` from being saved to its output, whatever --force says; empty when
// nothing does. An output must not replace its own input (also not when the input is standard input
// redirected from it), another input of the run, or the output of another input.
wxString refusedOutput(const Options& options, std::size_t index)
{
    const wxString& file = options.files[index];
    const Output output = outputFor(options, file);
    if (output.toStandardOutput)
        return wxString();
    if (output.path.empty())
        return cli_texts::kNoOutputName;
    if (file == kStandardStream ? isStandardInput(output.path) : samePlace(output.path, file))
        return cli_texts::kOutputIsInput;
    for (std::size_t other = 0; other < options.files.size(); ++other) {
        if (other == index)
            continue;
        const wxString& otherFile = options.files[other];
        if (otherFile != kStandardStream && samePlace(output.path, otherFile))
            return wxString::Format(cli_texts::kOutputIsAnotherInput, output.path);
        if (samePlace(output.path, outputFor(options, otherFile).path))
            return wxString::Format(cli_texts::kOutputNamedTwice, output.path);
    }
    return wxString();
}

class StandardOutputSink : public ContentSink {
public:
    bool write(const char* data, std::size_t size) override
    {
        return std::fwrite(data, 1, size, stdout) == size;
    }
};

class FileDecoding {
public:
    FileDecoding(const Options& options, const std::string& password)
        : m_options(options), m_password(password)
    {
    }

    // Decodes one FILE to its output, unless `refusal` says why not; false after a failure,
    // reported on standard error.
    bool decode(const wxString& file, const wxString& refusal)
    {
        const wxString shownName =
            file == kStandardStream ? wxString(cli_texts::kStandardInput) : file;
        ProgressLine progress(shownName, !m_options.quiet && standardErrorIsTerminal());
        Output output;
        const wxString failure = decodeWith(file, refusal, progress, &output);
        progress.clear();
        if (failure.empty() && m_options.verbose)
            say(shownName, wxString::Format(cli_texts::kDecodedTo, output.path));
        if (!failure.empty())
            say(shownName, failure);
        return failure.empty();
    }

private:
    void say(const wxString& shownName, const wxString& message) const
    {
        if (!m_options.quiet)
            printAbout(shownName, message);
    }

    // The message of what failed; empty on success.
    wxString decodeWith(const wxString& file, const wxString& refusal, Progress& progress, Output* chosen)
    {
        EncodedFile input;
        Outcome outcome = open(input, file, progress);
        if (!outcome.succeeded())
            return wxString::FromUTF8(outcome.message());
        const Output& output = *chosen = outputFor(m_options, file);
        if (!refusal.empty())
            return refusal;
        if (output.toStandardOutput)
            return writeToStandardOutput(input, progress);
        if (!m_options.force &&
            wxFileName::Exists(output.path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
            return wxString::Format(cli_texts::kOutputExists, output.path);
        outcome = saveDecodedText(input, output.path, progress);
        return wxString::FromUTF8(outcome.message());
    }

    Outcome open(EncodedFile& input, const wxString& file, Progress& progress)
    {
        if (file == kStandardStream)
            return input.openStandardInput(m_password, progress);
        const wxLogNull quiet;  // the messages are the program's own
        return input.open(file, true, m_password, progress);
    }

    static wxString writeToStandardOutput(EncodedFile& input, Progress& progress)
    {
        StandardOutputSink sink;
        const Outcome outcome = writeDecodedText(input, sink, progress);
        const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
        if (outcome.hasFailed() && outcome.subject() == Outcome::Subject::input)
            return wxString::FromUTF8(outcome.message());
        if (!outcome.succeeded() || !flushed)
            return cli_texts::kCannotWriteStandardOutput;
        return wxString();
    }

    const Options& m_options;
    const std::string& m_password;
};

int badUsage(const wxString& error)
{
    printLine(wxString(cli_texts::kProgram) + ": " + error);
    printLine(cli_texts::kTryHelp);
    return kBadUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    // The password and the plaintext stay out of core files and other processes' reach.
    keepSecretsOutOfCrashDumps();
    cleanUpOnEndingSignals(removeUnfinishedFiles);
    useUserCharacterSet();
    // The arguments are read here (programArguments), not by the toolkit.
    int toolkitArguments = 1;
    const wxInitializer toolkit(toolkitArguments, argv);
    if (!toolkit.IsOk())
        return kBadUsage;
    useBinaryStandardStreams();

    const ParsedCommandLine command = parseCommandLine(programArguments(argc, argv));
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
    if (!obtainPassword(options, &password, &passwordError)) {
        // No terminal and no password option is a matter of usage; a source that fails is not.
        if (options.passwordSource == PasswordSource::Terminal)
            return badUsage(passwordError);
        printLine(wxString(cli_texts::kProgram) + ": " + passwordError);
        return kBadUsage;
    }

    // Every output is checked against every input and output before the first is written.
    std::vector<wxString> refusals;
    for (std::size_t i = 0; i < options.files.size(); ++i)
        refusals.push_back(refusedOutput(options, i));
    FileDecoding decoding(options, password);
    int status = kAllDecoded;
    for (std::size_t i = 0; i < options.files.size(); ++i)
        if (!decoding.decode(options.files[i], refusals[i]))
            status = kSomeFailed;
    decoding::wipe(password);
    return status;
}
