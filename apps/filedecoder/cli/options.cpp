#include "cli/options.h"

#include "cli/texts.h"

#include <algorithm>
#include <limits>

namespace {

// The options that take a value, by their long and short spellings.
enum class ValueOption {
    output,
    directory,
    passwordFile,
    passwordDescriptor,
    passwordVariable,
    jobs,
    none
};

ValueOption valueOptionNamed(const wxString& name)
{
    if (name == "-o" || name == "--output")
        return ValueOption::output;
    if (name == "-d" || name == "--directory")
        return ValueOption::directory;
    if (name == "--password-file")
        return ValueOption::passwordFile;
    if (name == "--password-fd")
        return ValueOption::passwordDescriptor;
    if (name == "--password-env")
        return ValueOption::passwordVariable;
    if (name == "-j" || name == "--jobs")
        return ValueOption::jobs;
    return ValueOption::none;
}

// Sets a flag option; false when `name` is none.
bool setFlag(const wxString& name, Options* options)
{
    if (name == "-f" || name == "--force")
        options->force = true;
    else if (name == "-q" || name == "--quiet")
        options->quiet = true;
    else if (name == "-v" || name == "--verbose")
        options->verbose = true;
    else if (name == "-h" || name == "--help")
        options->help = true;
    else if (name == "--version")
        options->version = true;
    else if (name == "--save-random")
        options->saveRandom = true;
    else
        return false;
    return true;
}

bool isDescriptorNumber(const wxString& text)
{
    unsigned long number = 0;
    return !text.empty() && text.ToULong(&number) && number <= 0x7fffffffUL;
}

// A number of jobs: digits only, at least 1.
bool readJobs(const wxString& text, unsigned* jobs)
{
    unsigned long number = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != wxString::npos ||
        !text.ToULong(&number) || number == 0 || number > std::numeric_limits<unsigned>::max())
        return false;
    *jobs = static_cast<unsigned>(number);
    return true;
}

// Stores an option's value; the error (empty when none) for a value that is not usable.
wxString setValue(ValueOption option, const wxString& value, Options* options, int* passwordSources)
{
    switch (option) {
    case ValueOption::output:
        options->output = value;
        options->hasOutput = true;
        break;
    case ValueOption::directory:
        options->directory = value;
        options->hasDirectory = true;
        break;
    case ValueOption::jobs:
        if (!readJobs(value, &options->jobs))
            return wxString::Format(cli_texts::kBadJobs, value);
        break;
    case ValueOption::passwordDescriptor:
        if (!isDescriptorNumber(value))
            return wxString::Format(cli_texts::kBadDescriptor, value);
        [[fallthrough]];
    case ValueOption::passwordFile:
    case ValueOption::passwordVariable:
        options->passwordSource = option == ValueOption::passwordFile ? PasswordSource::file
                                  : option == ValueOption::passwordDescriptor
                                      ? PasswordSource::descriptor
                                      : PasswordSource::environment;
        options->passwordArgument = value;
        ++*passwordSources;
        break;
    case ValueOption::none:
        break;
    }
    return wxString();
}

struct SplitOption {
    wxString name;
    wxString value;
    bool hasValue = false;
};

// A value may come after "=" in a long option ("--output=PATH"); otherwise it is the next argument.
SplitOption splitAttachedValue(const wxString& argument)
{
    SplitOption split;
    split.name = argument;
    if (argument.Find('=') != wxNOT_FOUND) {
        split.name = argument.BeforeFirst('=', &split.value);
        split.hasValue = true;
    }
    return split;
}

// Short options may come together ("-fv"); the first one that takes a value takes the rest of the
// argument ("-fo PATH", "-oPATH") or else the next one. Splits such an argument into single options,
// each followed by its value where the value is attached; nothing where it holds no short options.
std::vector<wxString> splitShortOptions(const wxString& argument)
{
    std::vector<wxString> single;
    for (std::size_t at = 1; at < argument.length(); ++at) {
        if (argument[at] == '-')
            return {};  // no short option is called "-"
        const wxString name = wxString("-") + argument[at];
        single.push_back(name);
        if (valueOptionNamed(name) != ValueOption::none) {
            if (at + 1 < argument.length())
                single.push_back(argument.Mid(at + 1));
            break;
        }
    }
    return single;
}

// What the options allow together; the error, empty when none.
wxString checkCombination(const Options& options, int passwordSources)
{
    if (options.help || options.version)
        return wxString();
    if (options.files.empty())
        return cli_texts::kNoFile;
    if (passwordSources > 1)
        return cli_texts::kOnePasswordSource;
    if (options.hasOutput && options.hasDirectory)
        return cli_texts::kOutputOrDirectory;
    if (options.hasOutput && options.output.empty())
        return cli_texts::kEmptyOutput;
    const auto standardInputs =
        std::count(options.files.begin(), options.files.end(), kStandardStream);
    if (standardInputs > 1)
        return cli_texts::kStandardInputOnce;
    if (options.hasOutput && options.files.size() > 1)
        return cli_texts::kOutputForOneFile;
    if (standardInputs == 1 && !options.hasOutput)
        return cli_texts::kStandardInputNeedsOutput;
    return wxString();
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<wxString>& given)
{
    ParsedCommandLine parsed;
    Options& options = parsed.options;
    std::vector<wxString> arguments = given;
    int passwordSources = 0;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const wxString argument = arguments[i];
        if (optionsEnded || argument == kStandardStream || !argument.StartsWith("-")) {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument.length() > 2 && argument[1] != '-') {
            // Short options together: each stands alone from here on.
            const std::vector<wxString> single = splitShortOptions(argument);
            if (single.empty()) {
                parsed.error = wxString::Format(cli_texts::kUnknownOption, argument);
                return parsed;
            }
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i));
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(i), single.begin(),
                             single.end());
            --i;
            continue;
        }
        if (setFlag(argument, &options))
            continue;
        SplitOption split = splitAttachedValue(argument);
        const ValueOption option = valueOptionNamed(split.name);
        if (option == ValueOption::none) {
            parsed.error = wxString::Format(cli_texts::kUnknownOption, argument);
            return parsed;
        }
        if (!split.hasValue) {
            if (i + 1 == arguments.size()) {
                parsed.error = wxString::Format(cli_texts::kMissingValue, argument);
                return parsed;
            }
            split.value = arguments[++i];
        }
        parsed.error = setValue(option, split.value, &options, &passwordSources);
        if (!parsed.error.empty())
            return parsed;
    }
    parsed.error = checkCombination(options, passwordSources);
    return parsed;
}
