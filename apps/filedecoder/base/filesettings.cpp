/*
 * Maps digests and ciphers to openssl's spellings and back, lists the usual settings to try next,
 * and words settings as a command or as differences from the program's own. Two constant tables
 * serve the lookups in both directions, so a name that one gives is a name that the other takes.
 * The candidate list combines each derivation with each cipher of the same table. Nothing here
 * changes after start-up, so the functions can be called in any order.
 */
#include "base/filesettings.h"

#include <iterator>

namespace {

struct DigestName {
    Digest digest;
    std::string_view name;
};
// A new Digest needs a row here: without one digestName gives an empty view and digestNamed does
// not find it.
constexpr DigestName kDigestNames[] = {{Digest::sha1, "sha1"},
                                       {Digest::sha256, "sha256"},
                                       {Digest::sha512, "sha512"},
                                       {Digest::md5, "md5"}};

struct CipherName {
    Cipher cipher;
    std::string_view name;
};
constexpr CipherName kCipherNames[] = {{Cipher::aes256cbc, "aes-256-cbc"},
                                       {Cipher::aes192cbc, "aes-192-cbc"},
                                       {Cipher::aes128cbc, "aes-128-cbc"}};

// The derivations tried, in the order of how often files are made with them.
constexpr FileSettings kCommonDerivations[] = {
    {KeyDerivation::pbkdf2, Digest::sha256, kOwnIterations},
    {KeyDerivation::pbkdf2, Digest::sha1, kOwnIterations},
    {KeyDerivation::legacy, Digest::sha256, 1},
    {KeyDerivation::legacy, Digest::md5, 1},
    {KeyDerivation::pbkdf2, Digest::sha512, kOwnIterations},
    {KeyDerivation::legacy, Digest::sha1, 1},
};

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string text;
    for (const std::string& part : parts) {
        // Tells the first part by the text still being empty, so a single part gets no separator.
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

}  // namespace

std::vector<FileSettings> otherCommonSettings(const FileSettings& tried)
{
    std::vector<FileSettings> others;
    // Ciphers vary in the inner loop, which keeps settings with the same derivation next to each
    // other. Six derivations by three ciphers make 18; with kOwnSettings as `tried`, 17 remain.
    for (const FileSettings& derivation : kCommonDerivations) {
        for (const CipherName& cipher : kCipherNames) {
            FileSettings settings = derivation;
            settings.cipher = cipher.cipher;
            if (settings != tried)
                others.push_back(settings);
        }
    }
    return others;
}

std::string_view digestName(Digest digest)
{
    for (const DigestName& known : kDigestNames) {
        if (known.digest == digest)
            return known.name;
    }
    return {};
}

std::string_view cipherName(Cipher cipher)
{
    for (const CipherName& known : kCipherNames) {
        if (known.cipher == cipher)
            return known.name;
    }
    return {};
}

std::optional<Digest> digestNamed(std::string_view name)
{
    for (const DigestName& known : kDigestNames) {
        if (known.name == name)
            return known.digest;
    }
    return std::nullopt;
}

std::optional<Cipher> cipherNamed(std::string_view name)
{
    for (const CipherName& known : kCipherNames) {
        if (known.name == name)
            return known.cipher;
    }
    return std::nullopt;
}

std::string opensslCommand(const FileSettings& settings)
{
    std::string command = "openssl enc -" + std::string(cipherName(settings.cipher));
    if (settings.derivation == KeyDerivation::pbkdf2) {
        command += " -pbkdf2";
        // openssl takes 10000 iterations with -pbkdf2 by itself, so only another count is written
        // out.
        if (settings.iterations != kOwnIterations)
            command += " -iter " + std::to_string(settings.iterations);
    }
    return command + " -md " + std::string(digestName(settings.digest));
}

std::string opensslDifferences(const FileSettings& settings)
{
    std::vector<std::string> options;
    if (settings.cipher != kOwnSettings.cipher)
        options.push_back("-" + std::string(cipherName(settings.cipher)));
    // The legacy case comes first because its count of 1 also differs from 10000 and would
    // otherwise show as "-iter 1".
    if (settings.derivation == KeyDerivation::legacy)
        options.emplace_back("without -pbkdf2");
    else if (settings.iterations != kOwnSettings.iterations)
        options.push_back("-iter " + std::to_string(settings.iterations));
    if (settings.digest != kOwnSettings.digest)
        options.push_back("-md " + std::string(digestName(settings.digest)));
    return joined(options, ", ");
}
