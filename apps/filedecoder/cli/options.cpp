/*
 * Turns the argument list into Options or one error text, and Options into the settings to decode
 * with. parseCommandLine walks its copy of the list from left to right; a group of short options
 * is replaced in the list by its single options, which are then read in turn. The first error ends
 * the walk, and what depends on several options together is checked after it. decodingSettings
 * lays the given options over the settings file's, while optionsToAdd goes the other way, from
 * settings that fit back to option text.
 */
#include "cli/options.h"

#include "cli/texts.h"
#include "decode/settingsfile.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

// The options that take a value, by their long and short spellings.
enum class ValueOption {
    output,
    directory,
    passwordFile,
    passwordDescriptor,
    passwordVariable,
    jobs,
    digest,
    iterations,
    cipher,
    none
};

// Matches whole names only, so "--output=PATH" has to be split before it is looked up.
// splitShortOptions asks here too: a new short option with a value is recognised inside a group
// once it is listed here.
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
    if (name == "--md")
        return ValueOption::digest;
    if (name == "--iter")
        return ValueOption::iterations;
    if (name == "--cipher")
        return ValueOption::cipher;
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
    else if (name == "--legacy-kdf")
        options->legacyKeyDerivation = true;
    else if (name == "--detect")
        options->detect = true;
    else
        return false;
    return true;
}

// Accepts numbers up to 0x7fffffff, since the password reading narrows the number to an int:
// 2147483647 passes, 2147483648 does not. ToULong fails on text that is not wholly a number, such
// as "3x".
bool isDescriptorNumber(const wxString& text)
{
    unsigned long number = 0;
    return !text.empty() && text.ToULong(&number) && number <= 0x7fffffffUL;
}

// A number of jobs: digits only, at least 1.
bool readJobs(const wxString& text, unsigned* jobs)
{
    unsigned long number = 0;
    // ToULong alone would let a sign through, hence the test for digits. Zero is refused because
    // in Options it stands for one job per processor. Where unsigned long is the wider type, the
    // last test keeps 4294967296 from being cast to 0.
    if (text.empty() || text.find_first_not_of("0123456789") != wxString::npos ||
        !text.ToULong(&number) || number == 0 || number > std::numeric_limits<unsigned>::max())
        return false;
    *jobs = static_cast<unsigned>(number);
    return true;
}

// Stores a value of the files' settings (--md, --iter, --cipher); false where it is not known.
template <typename Value>
bool readSetting(const std::optional<Value>& known, std::optional<Value>* setting)
{
    if (!known)
        return false;
    *setting = known;
    return true;
}

// Stores an option's value; the error (empty when none) for a value that is not usable.
wxString setValue(ValueOption option, const wxString& value, Options* options, int* passwordSources)
{
    switch (option) {
    case ValueOption::digest:
        if (!readSetting(digestIn(value), &options->digest))
            return wxString::Format(cli_texts::kBadDigest, value);
        break;
    case ValueOption::iterations:
        if (!readSetting(iterationsIn(value), &options->iterations))
            return wxString::Format(cli_texts::kBadIterations, value);
        break;
    case ValueOption::cipher:
        if (!readSetting(cipherIn(value), &options->cipher))
            return wxString::Format(cli_texts::kBadCipher, value);
        break;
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
        // Only counted here: a later password option overwrites the earlier one, and
        // checkCombination turns a count above 1 into the error, also when the same option came
        // twice.
        ++*passwordSources;
        break;
    case ValueOption::none:
        break;
    }
    return wxString();
}

// hasValue tells "--output=", whose value is empty, from "--output", whose value is the next
// argument.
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
        // Cut at the first "=", so a value may hold more of them: "--output=a=b" gives the name
        // "--output" and the value "a=b".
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
        // Tested only until a value begins: "-f-v" is refused, while "-o-v" stops at "-o" and
        // keeps "-v" as its value.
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
    // Help and version need no FILE and skip the checks below. An error met while the arguments
    // were read still wins, as parseCommandLine returns before it comes here.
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
    // Standard input has no name to derive the output's from, so -d is not enough either.
    if (standardInputs == 1 && !options.hasOutput)
        return cli_texts::kStandardInputNeedsOutput;
    // Without this check --legacy-kdf would be dropped silently, as decodingSettings applies
    // --iter after it.
    if (options.legacyKeyDerivation && options.iterations)
        return cli_texts::kLegacyWithIterations;
    return wxString();
}

wxString digestOption(Digest digest)
{
    return "--md " + wxString::FromUTF8(std::string(digestName(digest)));
}

wxString cipherOption(Cipher cipher)
{
    return "--cipher " + wxString::FromUTF8(std::string(cipherName(cipher)));
}

wxString iterationsOption(unsigned iterations) { return wxString::Format("--iter %u", iterations); }

wxString joined(const std::vector<wxString>& words)
{
    wxString text;
    for (const wxString& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// What the key derivation of `fitting` needs instead of that of `tried`: the options to add, and
// those given that must go.
void derivationOptions(const FileSettings& tried, const FileSettings& fitting,
                       const Options& options, std::vector<wxString>* added,
                       std::vector<wxString>* leftOut)
{
    if (fitting.derivation == KeyDerivation::legacy) {
        if (tried.derivation == KeyDerivation::legacy)
            return;
        added->emplace_back("--legacy-kdf");
        // Only an --iter that was given can be left out; a settings file that says PBKDF2 is
        // overridden by --legacy-kdf alone.
        if (options.iterations)
            leftOut->push_back(iterationsOption(*options.iterations));
        return;
    }
    // Iterations are compared only between two PBKDF2 settings. Tried with --legacy-kdf and
    // fitting with PBKDF2 at 10000 iterations, "--iter 10000" is added and "--legacy-kdf" left
    // out.
    if (tried.derivation == KeyDerivation::pbkdf2 && tried.iterations == fitting.iterations)
        return;
    added->push_back(iterationsOption(fitting.iterations));  // PBKDF2 too, as openssl's -iter
    if (options.iterations)
        leftOut->push_back(iterationsOption(*options.iterations));
    if (options.legacyKeyDerivation)
        leftOut->emplace_back("--legacy-kdf");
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
        // A lone "-" has to be caught before the option tests, since it starts with "-" too. An
        // empty argument counts as a FILE.
        if (optionsEnded || argument == kStandardStream || !argument.StartsWith("-")) {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Only arguments longer than two characters: a single option such as "-f" must not be
        // split again, or the loop would never get past it.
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
            // Undoes the loop's ++i, so that the first piece is read next: "-fvoOUT" has become
            // "-f", "-v", "-o", "OUT". At i = 0 the unsigned index wraps round, and ++i brings it
            // back to 0.
            --i;
            continue;
        }
        // Compares the whole argument, so a flag with a value ("--force=1") matches neither here
        // nor in valueOptionNamed and ends as an unknown option.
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
            // Taken as it is, even when it begins with "-": "-o -" names standard output. The ++i
            // keeps the value from being read again as an argument of its own.
            split.value = arguments[++i];
        }
        parsed.error = setValue(option, split.value, &options, &passwordSources);
        if (!parsed.error.empty())
            return parsed;
    }
    parsed.error = checkCombination(options, passwordSources);
    return parsed;
}

FileSettings decodingSettings(const Options& options, const FileSettings& fromSettingsFile)
{
    FileSettings settings = fromSettingsFile;
    if (options.digest)
        settings.digest = *options.digest;
    if (options.cipher)
        settings.cipher = *options.cipher;
    if (options.legacyKeyDerivation)
        settings.derivation = KeyDerivation::legacy;
    // --iter means PBKDF2 even where the settings file says legacy: with --iter 5000 the result is
    // PBKDF2 with 5000 iterations.
    if (options.iterations) {
        settings.derivation = KeyDerivation::pbkdf2;
        settings.iterations = *options.iterations;
    }
    return settings;
}

// Names only what differs between the two settings; equal ones give an empty text. An option is
// listed as left out only if it was given: tried with --md md5 and fitting sha256, "--md sha256"
// is added and "--md md5" left out.
wxString optionsToAdd(const FileSettings& tried, const FileSettings& fitting,
                      const Options& options)
{
    std::vector<wxString> added, leftOut;
    if (fitting.cipher != tried.cipher) {
        added.push_back(cipherOption(fitting.cipher));
        if (options.cipher)
            leftOut.push_back(cipherOption(*options.cipher));
    }
    derivationOptions(tried, fitting, options, &added, &leftOut);
    if (fitting.digest != tried.digest) {
        added.push_back(digestOption(fitting.digest));
        if (options.digest)
            leftOut.push_back(digestOption(*options.digest));
    }
    if (leftOut.empty())
        return joined(added);
    return wxString::Format(cli_texts::kAddAndLeaveOut, joined(added), joined(leftOut));
}
