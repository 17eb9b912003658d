// The settings that `openssl enc` may have written a file with: the key derivation, its digest and
// iteration count, and the cipher; with their names as openssl spells them. The program's own are
// PBKDF2-HMAC-SHA1 at 10000 iterations and AES-256-CBC: what both programs try first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// PBKDF2 (openssl enc -pbkdf2), or the derivation openssl enc used before it and still uses
// without -pbkdf2 (EVP_BytesToKey, one iteration).
enum class KeyDerivation { pbkdf2, legacy };
enum class Digest { sha1, sha256, sha512, md5 };
enum class Cipher { aes256cbc, aes192cbc, aes128cbc };

inline constexpr unsigned kOwnIterations = 10000;

struct FileSettings {
    KeyDerivation derivation = KeyDerivation::pbkdf2;
    Digest digest = Digest::sha1;
    unsigned iterations = kOwnIterations;  // PBKDF2's; the legacy derivation makes one
    Cipher cipher = Cipher::aes256cbc;

    // Whether the key derivation is the same, and so its key material (whatever the cipher).
    bool derivesLike(const FileSettings& other) const
    {
        return derivation == other.derivation && digest == other.digest &&
               (derivation == KeyDerivation::legacy || iterations == other.iterations);
    }
    bool operator==(const FileSettings& other) const
    {
        return derivesLike(other) && cipher == other.cipher;
    }
    bool operator!=(const FileSettings& other) const { return !(*this == other); }
};

inline constexpr FileSettings kOwnSettings{};

// The settings that openssl enc writes by default or with its common options, other than `tried`:
// PBKDF2 with SHA-1, SHA-256 and SHA-512 at 10000 iterations and the legacy derivation with
// SHA-256, MD5 and SHA-1, each with AES-256-CBC, AES-192-CBC and AES-128-CBC. Those that derive
// alike stand together, so that one derivation serves them.
std::vector<FileSettings> otherCommonSettings(const FileSettings& tried);

// The names openssl enc takes after -md and as its cipher options: "sha256", "aes-128-cbc".
std::string_view digestName(Digest digest);
std::string_view cipherName(Cipher cipher);
// The digest or cipher of that name (lower case, as openssl writes them), else nothing.
std::optional<Digest> digestNamed(std::string_view name);
std::optional<Cipher> cipherNamed(std::string_view name);

// The openssl enc command that writes files in these settings, its options in openssl's order:
// "openssl enc -aes-128-cbc -pbkdf2 -md sha256", "openssl enc -aes-256-cbc -pbkdf2 -iter 100000
// -md sha1", "openssl enc -aes-256-cbc -md md5".
std::string opensslCommand(const FileSettings& settings);
// How these settings differ from the program's own, in openssl enc's options: "-md sha256",
// "-aes-128-cbc, -md sha256", "without -pbkdf2, -md md5", "-iter 100000". Empty for the own.
std::string opensslDifferences(const FileSettings& settings);
