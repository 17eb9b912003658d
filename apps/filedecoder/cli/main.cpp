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
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <map>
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

// What a path names, for telling whether two paths are one file: the file's identity where it exists,
// else its absolute path (which is what a new output will have).
std::string placeKey(const wxString& path)
{
    std::string identity;
    if (fileIdentity(path, &identity))
        return identity;
    wxFileName name(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return "path:" + nameBytes(name.GetFullPath());
}

// What stops each FILE's text from being saved to its output, whatever --force says; empty where
// nothing does. An output must not replace its own input (also not when the input is standard input
// redirected from it), another input of the run, or the output of another input. Worked out for
// all FILEs before the first is decoded.
std::vector<wxString> refusedOutputs(const Options& options)
{
    // Each FILE's place and its output's, worked out once (empty where there is none to compare).
    std::vector<Output> outputs;
    std::vector<std::string> inputKeys, outputKeys;
    std::map<std::string, std::size_t> inputCount, outputCount;
    for (const wxString& file : options.files) {
        outputs.push_back(outputFor(options, file));
        const Output& output = outputs.back();
        inputKeys.push_back(file == kStandardStream ? std::string() : placeKey(file));
        outputKeys.push_back(output.toStandardOutput || output.path.empty() ? std::string() : placeKey(output.path));
        if (!inputKeys.back().empty())
            ++inputCount[inputKeys.back()];
        if (!outputKeys.back().empty())
            ++outputCount[outputKeys.back()];
    }
    std::vector<wxString> refusals;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const Output& output = outputs[i];
        const std::string& key = outputKeys[i];
        const bool standardInput = options.files[i] == kStandardStream;
        if (output.toStandardOutput)
            refusals.emplace_back();
        else if (output.path.empty())
            refusals.emplace_back(cli_texts::kNoOutputName);
        else if (standardInput ? isStandardInput(output.path) : key == inputKeys[i])
            refusals.emplace_back(cli_texts::kOutputIsInput);
        else if (inputCount.count(key) != 0)
            refusals.push_back(wxString::Format(cli_texts::kOutputIsAnotherInput, output.path));
        else if (outputCount[key] > 1)
            refusals.push_back(wxString::Format(cli_texts::kOutputNamedTwice, output.path));
        else
            refusals.emplace_back();
    }
    return refusals;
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
    // Before any file is opened, so that none takes the place of a closed standard stream.
    fillClosedStandardStreams();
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
    if (options.help || options.version) {
        std::fputs(options.help ? cli_texts::kUsage : cli_texts::kVersion, stdout);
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

    const std::vector<wxString> refusals = refusedOutputs(options);
    FileDecoding decoding(options, password);
    int status = kAllDecoded;
    for (std::size_t i = 0; i < options.files.size(); ++i)
        if (!decoding.decode(options.files[i], refusals[i]))
            status = kSomeFailed;
    decoding::wipe(password);
    return status;
}
