// Before the first FILE is decoded: where each one's text goes, and what stops it from going there.
#pragma once

#include "cli/options.h"

#include <wx/string.h>

#include <vector>

// Where a FILE's text goes: standard output, or a path.
struct Output {
    bool toStandardOutput = false;
    wxString path;  // empty when the input leaves no name
};

// What is known of each FILE before the first is decoded.
struct FilePlan {
    wxString file;
    wxString shownName;  // in messages
    Output output;
    // What stops the text from being saved to the output; empty where nothing does.
    wxString refusal;
};

// Each FILE's output, and what stops its text from being saved there, whatever --force says. An
// output must not be a folder, nor replace its own input (also not when the input is standard input
// redirected from it), another input of the run, or the output of another input. Standard output
// must not be the input's file (-o - names the output of the single input).
std::vector<FilePlan> planFiles(const Options& options);
