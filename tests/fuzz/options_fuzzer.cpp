// libFuzzer target for norvalent-decode's option parser. The input is the arguments, separated by
// zero bytes, each byte a character (Latin-1), as the program may be given anything. A command
// line without an error must be one the program can act on: FILEs (or --help, --version); -o for
// one FILE only, never with -d, never empty; standard input once at most, and only with -o; at
// most one password source; an iteration count that PBKDF2 takes, never with --legacy-kdf. The
// same arguments always give the same answer, and the settings to decode with are the options'.
#include "cli/options.h"

#include <wx/strconv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<wxString> argumentsOf(const uint8_t* data, size_t size)
{
    std::vector<wxString> arguments;
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    while (begin <= end && arguments.size() < 64) {
        const char* stop = std::find(begin, end, '\0');
        arguments.emplace_back(begin, wxConvISO8859_1, static_cast<std::size_t>(stop - begin));
        begin = stop + 1;
    }
    return arguments;
}

bool same(const Options& a, const Options& b)
{
    return a.files == b.files && a.output == b.output && a.directory == b.directory &&
           a.hasOutput == b.hasOutput && a.hasDirectory == b.hasDirectory && a.force == b.force &&
           a.saveRandom == b.saveRandom && a.quiet == b.quiet && a.verbose == b.verbose &&
           a.help == b.help && a.version == b.version && a.jobs == b.jobs &&
           a.passwordSource == b.passwordSource && a.passwordArgument == b.passwordArgument &&
           a.digest == b.digest && a.iterations == b.iterations && a.cipher == b.cipher &&
           a.legacyKeyDerivation == b.legacyKeyDerivation && a.detect == b.detect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<wxString> arguments = argumentsOf(data, size);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    const ParsedCommandLine again = parseCommandLine(arguments);
    if (parsed.error != again.error || !same(parsed.options, again.options))
        std::abort();
    if (!parsed.error.empty())
        return 0;
    const Options& options = parsed.options;
    if (options.help || options.version)
        return 0;
    const auto standardInputs =
        std::count(options.files.begin(), options.files.end(), kStandardStream);
    if (options.files.empty() || options.files.size() > arguments.size() || standardInputs > 1 ||
        (standardInputs == 1 && !options.hasOutput))
        std::abort();
    if (options.hasOutput &&
        (options.files.size() != 1 || options.hasDirectory || options.output.empty()))
        std::abort();
    if (options.iterations && (*options.iterations < 1 || *options.iterations > 2147483647U ||
                               options.legacyKeyDerivation))
        std::abort();
    const FileSettings settings = decodingSettings(options, kOwnSettings);
    if (settings.digest != options.digest.value_or(kOwnSettings.digest) ||
        settings.cipher != options.cipher.value_or(kOwnSettings.cipher) ||
        (settings.derivation == KeyDerivation::legacy) != options.legacyKeyDerivation ||
        settings.iterations != options.iterations.value_or(kOwnIterations))
        std::abort();
    if (options.passwordSource == PasswordSource::descriptor) {
        unsigned long number = 0;
        if (!options.passwordArgument.ToULong(&number) || number > 0x7fffffffUL)
            std::abort();
    }
    return 0;
}
