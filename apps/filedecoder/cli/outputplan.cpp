#include "cli/outputplan.h"

#include "cli/console.h"
#include "cli/names.h"
#include "cli/consolefiles.h"
#include "cli/shownname.h"
#include "cli/texts.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include <cstddef>
#include <map>
#include <string>

namespace {

constexpr char kEncodedEnding[] = ".enc";

// The FILE's name without its final ".enc" (compared case by case, as the window does); a name that
// does not end in it is kept whole. Only the end counts: "x.enc.enc" gives "x.enc", and a name with
// ".enc" inside it keeps it, so an output never takes another file's name that nobody saw.
wxString outputName(const wxString& inputName)
{
    wxString name;
    return inputName.EndsWith(kEncodedEnding, &name) ? name : inputName;
}

// Where a FILE's text goes: -o, else its name without the final ".enc", in -d's folder or beside it.
// Beside it, a name without ".enc" would be the FILE itself (planFiles refuses it).
Output outputFor(const Options& options, const wxString& file)
{
    Output output;
    if (options.hasOutput) {
        output.toStandardOutput = options.output == kStandardStream;
        output.path = options.output;
        return output;
    }
    const wxFileName input(file);
    const wxString name = outputName(input.GetFullName());
    const wxString folder =
        options.hasDirectory ? options.directory : input.GetPath(wxPATH_GET_VOLUME);
    if (!name.empty())
        output.path = wxFileName(folder, name).GetFullPath();
    return output;
}

// What a path names, for telling whether two paths are one file: the file's identity where it
// exists; else where a new file would be made (newFileIdentity); else its absolute path.
std::string placeKey(const wxString& path)
{
    std::string identity;
    if (fileIdentityText(path, &identity) || newFileIdentity(path, &identity))
        return identity;
    wxFileName name(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return "path:" + nameBytes(name.GetFullPath());
}

// Whether the FILE's output goes beside it under its whole name: no -o, no -d, and no ".enc" to
// remove.
bool keepsItsName(const Options& options, const wxString& file)
{
    return !options.hasOutput && !options.hasDirectory &&
           !wxFileName(file).GetFullName().EndsWith(kEncodedEnding);
}

}  // namespace

std::vector<FilePlan> planFiles(const Options& options)
{
    // The regular files that standard input reads and standard output writes; empty where none.
    std::string standardInputKey, standardOutputKey;
    standardInputFileIdentity(&standardInputKey);
    standardOutputFileIdentity(&standardOutputKey);
    // Each FILE's place and its output's (empty where there is none to compare).
    std::vector<FilePlan> plans;
    std::vector<std::string> inputKeys, outputKeys;
    std::map<std::string, std::size_t> inputCount, outputCount;
    for (const wxString& file : options.files) {
        const bool standardInput = file == kStandardStream;
        const Output output = outputFor(options, file);
        plans.push_back({file,
                         standardInput ? wxString(cli_texts::kStandardInput) : shownName(file),
                         output, wxString()});
        inputKeys.push_back(standardInput ? std::string() : placeKey(file));
        outputKeys.push_back(
            output.toStandardOutput || output.path.empty() ? std::string() : placeKey(output.path));
        if (!inputKeys.back().empty())
            ++inputCount[inputKeys.back()];
        if (!outputKeys.back().empty())
            ++outputCount[outputKeys.back()];
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Output& output = plans[i].output;
        const std::string& key = outputKeys[i];
        const bool standardInput = plans[i].file == kStandardStream;
        if (output.toStandardOutput) {
            if (!standardOutputKey.empty() &&
                standardOutputKey == (standardInput ? standardInputKey : inputKeys[i]))
                plans[i].refusal = cli_texts::kStandardOutputIsInput;
            continue;
        }
        if (output.path.empty())
            plans[i].refusal = cli_texts::kNoOutputName;
        else if (wxDirExists(output.path))
            plans[i].refusal = wxString::Format(cli_texts::kOutputIsFolder, shownName(output.path));
        else if (standardInput ? isStandardInput(output.path) : key == inputKeys[i])
            plans[i].refusal = keepsItsName(options, plans[i].file) ? cli_texts::kNoEncodedEnding
                                                                    : cli_texts::kOutputIsInput;
        else if (inputCount.count(key) != 0)
            plans[i].refusal =
                wxString::Format(cli_texts::kOutputIsAnotherInput, shownName(output.path));
        else if (outputCount[key] > 1)
            plans[i].refusal =
                wxString::Format(cli_texts::kOutputNamedTwice, shownName(output.path));
    }
    return plans;
}
