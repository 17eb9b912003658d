// The texts that only the command-line program shows. The decoding and saving messages, which the
// window shows too, are in messages.h.
#pragma once

namespace cli_texts {

inline constexpr char kProgram[] = "norvalent-decode";

inline constexpr char kUsage[] =
    "Usage: norvalent-decode [options] FILE...\n"
    "Decodes files encoded with a password in OpenSSL's salted format: by default AES-256-CBC "
    "with\n"
    "a key from PBKDF2-HMAC-SHA1 at 10000 iterations, as `openssl enc -aes-256-cbc -pbkdf2 -iter\n"
    "10000 -md sha1` writes it, also in base64 (-a); in other settings when told (the options\n"
    "below, or the settings file). Each FILE's text goes beside it, under its name without its\n"
    "final \".enc\"; a FILE whose name does not end in \".enc\" needs -o or -d (in DIR it keeps\n"
    "its name).\n"
    "\n"
    "  -o, --output PATH         write the text of the single FILE to PATH (\"-\": standard "
    "output)\n"
    "  -d, --directory DIR       write every text into DIR\n"
    "  -f, --force               replace texts that already exist\n"
    "  -j, --jobs N              decode N FILEs at a time (default: one per processor)\n"
    "      --save-random         save decoded bytes that look random (as a wrong password's\n"
    "                            do) instead of refusing them\n"
    "      --password-file PATH  read the password from the first line of PATH\n"
    "      --password-fd N       read the password from the first line of file descriptor N\n"
    "      --password-env NAME   read the password from the environment variable NAME\n"
    "  -q, --quiet               no progress line and no messages about single files\n"
    "  -v, --verbose             name each text written\n"
    "  -h, --help                show this help and stop\n"
    "      --version             show the program's version and stop\n"
    "\n"
    "The settings the FILEs were encoded with, in openssl enc's terms:\n"
    "      --md DIGEST           the key derivation's digest: sha1 (default), sha256, sha512 or\n"
    "                            md5\n"
    "      --iter N              PBKDF2's iteration count, 1 to 2147483647 (default: 10000)\n"
    "      --cipher CIPHER       aes-256-cbc (default), aes-192-cbc or aes-128-cbc\n"
    "      --legacy-kdf          the key derivation of openssl enc without -pbkdf2 (not with\n"
    "                            --iter)\n"
    "      --detect              decode a FILE in the other common settings that the password\n"
    "                            fits, where one alone does, and name them\n"
    "Without --detect, a FILE that the password fits in other settings fails with a message\n"
    "that names the options to add. The settings file norvalent-file-decoder.conf (beside the\n"
    "program, else in the system's configuration folder) may give them too: Digest, Iterations,\n"
    "Cipher and KeyDerivation (pbkdf2 or legacy). The options win over it; a value in it that\n"
    "the program does not know is bad usage.\n"
    "\n"
    "FILE \"-\" reads standard input; it needs -o. Without a password option the password is "
    "asked\n"
    "on the terminal, once for all FILEs. No option takes the password itself.\n"
    "\n"
    "Exit status: 0 every FILE was decoded; 1 some FILE failed (the others are still decoded);\n"
    "2 bad usage, or no password; also when --help or --version cannot be written.\n";

// NFD_VERSION is the project's version, from the build.
inline constexpr char kVersion[] = "norvalent-decode (Norvalent File Decoder) " NFD_VERSION "\n"
                                   "Copyright (c) 2026 Norvalent\n"
                                   "License MIT: the LICENSE file that comes with the program.\n";

inline constexpr char kTryHelp[] = "Try 'norvalent-decode --help' for more information.";
inline constexpr char kPrompt[] = "Password: ";
inline constexpr char kStandardInput[] = "(standard input)";

// Bad usage (exit status 2).
inline constexpr char kUnknownOption[] = "unknown option '%s'";
inline constexpr char kMissingValue[] = "option '%s' needs a value";
inline constexpr char kNoFile[] = "no FILE to decode";
inline constexpr char kOutputForOneFile[] = "-o names the output of a single FILE";
inline constexpr char kOutputOrDirectory[] = "-o and -d cannot be used together";
inline constexpr char kStandardInputOnce[] = "standard input (\"-\") can be read only once";
inline constexpr char kStandardInputNeedsOutput[] =
    "standard input (\"-\") has no name to save under: name the output with -o";
inline constexpr char kOnePasswordSource[] =
    "give at most one of --password-file, --password-fd and --password-env";
inline constexpr char kBadDescriptor[] = "--password-fd needs a file descriptor number, not '%s'";
inline constexpr char kBadJobs[] = "--jobs needs a whole number of 1 or more, not '%s'";
inline constexpr char kBadDigest[] = "--md needs one of sha1, sha256, sha512 and md5, not '%s'";
inline constexpr char kBadIterations[] =
    "--iter needs a whole number from 1 to 2147483647, not '%s'";
inline constexpr char kBadCipher[] =
    "--cipher needs one of aes-256-cbc, aes-192-cbc and aes-128-cbc, not '%s'";
inline constexpr char kLegacyWithIterations[] =
    "--legacy-kdf and --iter cannot be used together: the legacy key derivation has no iteration "
    "count";
inline constexpr char kNotADirectory[] = "\"%s\" is not a folder";
inline constexpr char kNoSuchDirectory[] = "the folder \"%s\" does not exist";
inline constexpr char kEmptyOutput[] = "-o needs a file name or \"-\", not ''";

// --help or --version that standard output does not take (exit status 2), with the system's reason.
inline constexpr char kWriteError[] = "write error: %s";

// The password (exit status 2: nothing can be decoded without it).
inline constexpr char kNoPasswordSource[] =
    "no terminal to ask the password on: use --password-file, --password-fd or --password-env";
inline constexpr char kPasswordFileUnreadable[] = "cannot read the password from \"%s\"";
inline constexpr char kPasswordDescriptorUnreadable[] =
    "cannot read the password from file descriptor %s";
inline constexpr char kPasswordTerminalUnreadable[] = "cannot read the password from the terminal";
inline constexpr char kNoPasswordTyped[] =
    "no password: the input ended at the prompt (an empty line is the empty password)";
inline constexpr char kPasswordVariableUnset[] = "the environment variable %s is not set";
inline constexpr char kPasswordTooLong[] =
    "the password's line is longer than %zu bytes; no password was read";

// One FILE (exit status 1), after the FILE's name.
inline constexpr char kOutputExists[] =
    "\"%s\" already exists; nothing was saved (--force replaces it).";
inline constexpr char kOutputIsInput[] =
    "the output would replace the file itself; nothing was saved.";
inline constexpr char kNoEncodedEnding[] =
    "the name does not end in \".enc\", so the output would be the file itself; nothing was "
    "saved (name the output with -o or -d).";
inline constexpr char kOutputIsAnotherInput[] =
    "the output \"%s\" is also an input of this run; nothing was saved.";
inline constexpr char kOutputNamedTwice[] =
    "the output \"%s\" is also the output of another input of this run; nothing was saved.";
// A wrong password's random bytes with valid padding (one wrong password in 256) decode too.
inline constexpr char kLikelyWrongPassword[] =
    "Wrong password, most likely: the decoded bytes look random and are of no known file type; "
    "nothing was saved (--save-random saves them anyway).";
// After the wrong password's message: the other settings that the password fits (as the openssl
// enc command that writes them) and the options that decode them (optionsToAdd).
inline constexpr char kFitsOtherSettings[] = " It fits %s: add %s.";
// Options to add, and options given that must go for them.
inline constexpr char kAddAndLeaveOut[] = "%s and leave out %s";
// --detect: the other settings a FILE is read in, as the openssl enc command that writes them, and
// the options that would have told them.
inline constexpr char kReadInOtherSettings[] = "read in other settings: %s (%s)";
inline constexpr char kOutputIsFolder[] = "\"%s\" is a folder, not a file; nothing was saved.";
inline constexpr char kStandardOutputIsInput[] =
    "standard output is the file itself; nothing was written.";
inline constexpr char kNoOutputName[] = "no name is left for the output; name it with -o.";
inline constexpr char kCannotWriteStandardOutput[] = "Cannot write to standard output.";
inline constexpr char kDecodedTo[] = "decoded to \"%s\"";
inline constexpr char kDecodedToStandardOutput[] = "decoded to standard output";

// The progress line: the file's name and how much of it was read.
inline constexpr char kMebibytesRead[] = "%s: %llu MiB read";

}  // namespace cli_texts
