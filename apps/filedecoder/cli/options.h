// The command line of norvalent-decode, read into what to do.
#pragma once

#include <wx/string.h>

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
};

struct ParsedCommandLine {
    Options options;
    wxString error;  // empty when the command line is usable
};

// Reads the arguments after the program's name. "--" ends the options; a lone "-" is a FILE.
ParsedCommandLine parseCommandLine(const std::vector<wxString>& arguments);
