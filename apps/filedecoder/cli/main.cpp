// norvalent-decode: decodes password-encoded files from the command line, for batches and scripts.
#include "cli/batch.h"
#include "decode/charset.h"
#include "cli/console.h"
#include "cli/memorylimit.h"
#include "cli/names.h"
#include "system/crashdumps.h"
#include "decode/encodedfile.h"
#include "system/endingsignals.h"
#include "messages.h"
#include "cli/options.h"
#include "cli/outputplan.h"
#include "cli/password.h"
#include "decode/pipeline.h"
#include "cli/progress.h"
#include "save/replace.h"
#include "base/secret.h"
#include "decode/settingsfile.h"
#include "cli/shownname.h"
#include "cli/texts.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

enum ExitStatus { kAllDecoded = 0, kSomeFailed = 1, kBadUsage = 2 };

// No control character of a name (a FILE, an option's value) in a message reaches the terminal.
void printLine(const wxString& text)
{
    writeToStandardError(messageBytes(withoutControlCharacters(text)) + "\n");
}

// A message about one FILE, after the FILE's name as messages show it (shownName).
void printAbout(const wxString& shown, const wxString& message)
{
    writeToStandardError(nameBytes(shown) + ": " + messageBytes(withoutControlCharacters(message)) +
                         "\n");
}

// Keeps the toolkit's log quiet for the whole program, on every thread: its file class logs the
// system errors that the program tells in its own words.
class NoLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

class StandardOutputSink : public ContentSink {
public:
    Outcome write(const char* data, std::size_t size) override
    {
        if (std::fwrite(data, 1, size, stdout) == size)
            return Outcome::ok();
        return Outcome::failed(Failure::cannotWriteOutput, cli_texts::kCannotWriteStandardOutput,
                               Outcome::Subject::output);
    }
};

// Whether the path names something, through any links (wxFILE_EXISTS_ANY would not follow them).
bool existsAtTheEndOfLinks(const wxString& path)
{
    return wxFileName::Exists(path, wxFILE_EXISTS_REGULAR | wxFILE_EXISTS_DIR |
                                        wxFILE_EXISTS_DEVICE | wxFILE_EXISTS_FIFO |
                                        wxFILE_EXISTS_SOCKET);
}

// What became of one FILE.
struct FileReport {
    bool decoded = false;
    bool outOfMemory = false;
    wxString otherSettings;  // --detect: the other settings it was read in; empty where none
    wxString message;        // to show after the FILE's name; empty where there is none
};

// Decodes FILEs, several at once if need be: it only reads what they share. `withCarriageReturn`
// is the password with the "\r" of its line's end, tried where the password is refused; empty
// where there is none. `settings` are those the FILEs are decoded with (decodingSettings).
class FileDecoding {
public:
    FileDecoding(const Options& options, const FileSettings& settings, const std::string& password,
                 const std::string& withCarriageReturn)
        : m_options(options), m_settings(settings), m_password(password),
          m_withCarriageReturn(withCarriageReturn)
    {
    }

    // Decodes one FILE to its output, unless the plan refuses the output, with its progress on
    // the terminal where `showProgress`, once every FILE before it has been reported (`turn`).
    // Running out of memory is a failure of this FILE alone, which leaves nothing behind; it is
    // told without taking memory (a thread may find none), and its message made by the caller.
    FileReport decode(const FilePlan& plan, std::size_t index, bool showProgress,
                      std::atomic<std::size_t>& turn) const
    {
        FileReport report;
        try {
            ProgressLine line(plan.shownName, showProgress);
            ProgressInTurn progress(line, turn, index);
            decodeWith(plan, progress, &report);
        } catch (const std::bad_alloc&) {
            report.outOfMemory = true;
        }
        report.decoded = report.message.empty() && !report.outOfMemory;
        if (report.decoded && m_options.verbose)
            report.message =
                plan.output.toStandardOutput
                    ? wxString(cli_texts::kDecodedToStandardOutput)
                    : wxString::Format(cli_texts::kDecodedTo, shownName(plan.output.path));
        return report;
    }

private:
    // Puts what failed into the report; nothing on success.
    void decodeWith(const FilePlan& plan, Progress& progress, FileReport* report) const
    {
        EncodedFile input;
        Outcome outcome = open(input, plan.file, progress);
        if (outcome.failedWith(Failure::wrongPassword) && input.fittingSettings())
            outcome = inFittingSettings(input, outcome, report);
        if (!outcome.succeeded())
            return told(outcome, report);
        if (input.likelyWrongPassword() && !m_options.saveRandom) {
            report->message = cli_texts::kLikelyWrongPassword;
            return;
        }
        const Output& output = plan.output;
        if (!plan.refusal.empty()) {
            report->message = plan.refusal;
            return;
        }
        if (output.toStandardOutput) {
            report->message = writeToStandardOutput(input, progress, &report->outOfMemory);
            return;
        }
        // At the end of a link to nothing the output is new: made there, as the system makes it.
        if (!m_options.force && existsAtTheEndOfLinks(output.path)) {
            report->message = wxString::Format(cli_texts::kOutputExists, shownName(output.path));
            return;
        }
        told(saveDecodedText(input, output.path, progress), report);
    }

    // A password refused in the settings tried that fits one other common setting: with --detect
    // the file is read in it, which the report names; else the refusal says which options read it.
    Outcome inFittingSettings(EncodedFile& input, const Outcome& refusal, FileReport* report) const
    {
        const FileSettings& fitting = *input.fittingSettings();
        const wxString command = wxString::FromUTF8(opensslCommand(fitting));
        const wxString options = optionsToAdd(m_settings, fitting, m_options);
        if (!m_options.detect) {
            const wxString fits = wxString::Format(cli_texts::kFitsOtherSettings, command, options);
            return Outcome::failed(Failure::wrongPassword, refusal.message() + fits.utf8_string());
        }
        input.acceptFittingSettings();
        report->otherSettings = wxString::Format(cli_texts::kReadInOtherSettings, command, options);
        return Outcome::ok();
    }

    static void told(const Outcome& outcome, FileReport* report)
    {
        report->outOfMemory = outcome.failedWith(Failure::outOfMemory);
        report->message = wxString::FromUTF8(outcome.message());
    }

    Outcome open(EncodedFile& input, const wxString& file, Progress& progress) const
    {
        if (!m_withCarriageReturn.empty())
            input.alsoTry(m_withCarriageReturn);
        input.useSettings(m_settings);
        if (file == kStandardStream)
            return input.openStandardInput(m_password, progress);
        return input.open(file, Streams::accepted, m_password, progress);
    }

    static wxString writeToStandardOutput(EncodedFile& input, Progress& progress, bool* outOfMemory)
    {
        StandardOutputSink sink;
        const Outcome outcome = writeDecodedText(input, sink, progress);
        const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
        *outOfMemory = outcome.failedWith(Failure::outOfMemory);
        if (outcome.hasFailed() && outcome.subject() == Outcome::Subject::input)
            return wxString::FromUTF8(outcome.message());
        if (!outcome.succeeded() || !flushed)
            return cli_texts::kCannotWriteStandardOutput;
        return wxString();
    }

    const Options& m_options;
    const FileSettings m_settings;
    const std::string& m_password;
    const std::string& m_withCarriageReturn;
};

// --jobs, else one per processor; one where the address space is limited (ulimit -v), in which
// each thread's stack and memory pool would leave less room than one file at a time has.
unsigned jobCount(const Options& options)
{
    if (addressSpaceIsLimited())
        return 1;
    return options.jobs != 0 ? options.jobs : std::max(1U, std::thread::hardware_concurrency());
}

// Decodes every FILE, up to --jobs at a time; the messages come in the FILEs' order, as soon as
// every FILE before is done. False when some FILE failed.
bool decodeAll(const Options& options, const FileSettings& settings, const std::string& password,
               const std::string& withCarriageReturn)
{
    const std::vector<FilePlan> plans = planFiles(options);
    const FileDecoding decoding(options, settings, password, withCarriageReturn);
    const bool showProgress = !options.quiet && standardErrorIsTerminal();
    std::vector<FileReport> reports(plans.size());
    std::atomic<std::size_t> turn{0};
    bool allDecoded = true;
    runInOrder(
        plans.size(), jobCount(options),
        [&](std::size_t file) {
            reports[file] = decoding.decode(plans[file], file, showProgress, turn);
        },
        [&](std::size_t file) {
            FileReport& report = reports[file];
            if (report.outOfMemory && report.message.empty())
                report.message = plans[file].output.toStandardOutput
                                     ? wxString(messages::kNoMemoryToConvert)
                                     : wxString::Format(messages::kSaveNoMemory,
                                                        shownName(plans[file].output.path));
            if (!options.quiet && !report.otherSettings.empty())
                printAbout(plans[file].shownName, report.otherSettings);
            if (!options.quiet && !report.message.empty())
                printAbout(plans[file].shownName, report.message);
            allDecoded = allDecoded && report.decoded;
            turn = file + 1;
        });
    return allDecoded;
}

int badUsage(const wxString& error)
{
    printLine(wxString(cli_texts::kProgram) + ": " + error);
    printLine(cli_texts::kTryHelp);
    return kBadUsage;
}

// Shows the text of --help or --version. Like any output, it fails where standard output does not
// take it (a full disk, a closed stream): the system's reason goes to standard error.
int showText(const char* text)
{
    if (std::fputs(text, stdout) != EOF && std::fflush(stdout) == 0)
        return kAllDecoded;
    const int reason = errno;
    printLine(wxString(cli_texts::kProgram) + ": " +
              wxString::Format(cli_texts::kWriteError, std::strerror(reason)));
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
    delete wxLog::SetActiveTarget(new NoLog);  // the toolkit deletes it when it ends
    useBinaryStandardStreams();

    const ParsedCommandLine command = parseCommandLine(programArguments(argc, argv));
    const Options& options = command.options;
    if (!command.error.empty())
        return badUsage(command.error);
    if (options.help || options.version)
        return showText(options.help ? cli_texts::kUsage : cli_texts::kVersion);
    if (options.hasDirectory && !wxDirExists(options.directory)) {
        const bool exists =
            wxFileName::Exists(options.directory, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW);
        return badUsage(
            wxString::Format(exists ? cli_texts::kNotADirectory : cli_texts::kNoSuchDirectory,
                             shownName(options.directory)));
    }
    const SettingsFileSettings inSettingsFile = fileSettingsIn(settingsFilePath());
    if (!inSettingsFile.error.empty())
        return badUsage(inSettingsFile.error);

    Secret password, withCarriageReturn;
    wxString passwordError;
    switch (obtainPassword(options, &password, &passwordError, &withCarriageReturn)) {
    case PasswordRead::obtained:
        break;
    case PasswordRead::noTerminal:  // a matter of usage; a source that fails is not
        return badUsage(passwordError);
    case PasswordRead::failed:
        printLine(wxString(cli_texts::kProgram) + ": " + passwordError);
        return kBadUsage;
    }
    const FileSettings settings = decodingSettings(options, inSettingsFile.settings);
    return decodeAll(options, settings, password.bytes(), withCarriageReturn.bytes()) ? kAllDecoded
                                                                                      : kSomeFailed;
}
