// The command line of norvalent-decode, read into what to do.
#pragma once

#include "base/filesettings.h"

#include <wx/string.h>

#include <optional>
#include <vector>

// As a FILE, standard input; as the output (-o), standard output.
inline constexpr char kStandardStream[] = "-";

enum class PasswordSource { terminal, file, descriptor, environment };

struct Options {
    std::vector<wxString> files;  // "-" is standard input
    wxString output;              // -o; "-" is standard output
    wxString directory;           // -d
    bool hasOutput = false;
    bool hasDirectory = false;
    bool force = false;
    bool saveRandom = false;  // --save-random: save what looks like a wrong password's bytes too
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    unsigned jobs = 0;  // -j; 0: one per processor
    PasswordSource passwordSource = PasswordSource::terminal;
    wxString passwordArgument;  // the path, descriptor number or variable name
    // The settings the files are written with, in openssl enc's terms; where none is given, the
    // settings file's (decodingSettings).
    std::optional<Digest> digest;        // --md
    std::optional<unsigned> iterations;  // --iter: PBKDF2's, so PBKDF2 too
    std::optional<Cipher> cipher;        // --cipher
    bool legacyKeyDerivation = false;    // --legacy-kdf: openssl enc without -pbkdf2
    bool detect = false;  // --detect: a file that the password fits in other settings is decoded so
};

struct ParsedCommandLine {
    Options options;
    wxString error;  // empty when the command line is usable
};

// Reads the arguments after the program's name. "--" ends the options; a lone "-" is a FILE.
ParsedCommandLine parseCommandLine(const std::vector<wxString>& arguments);

// The settings to decode with: the options' where given, else those of the settings file.
FileSettings decodingSettings(const Options& options, const FileSettings& fromSettingsFile);

// The options that, added to the command line, decode a file that the password fits in the
// settings `fitting` instead of those `tried` (decodingSettings): "--cipher aes-128-cbc --md
// sha256". Where an option given must go for them (--iter for the legacy derivation, --legacy-kdf
// for PBKDF2), it says so: "--legacy-kdf --md md5 and leave out --iter".
wxString optionsToAdd(const FileSettings& tried, const FileSettings& fitting,
                      const Options& options);
