// Helpers for tests that use the GUI toolkit.
#pragma once

#include <wx/log.h>

#include <vector>

namespace testsupport {

// Collects what the toolkit logs, so that tests can see that a failure was reported (in a GUI
// program the default target would show a box at the next idle time).
class RecordingLog : public wxLog {
public:
    std::vector<wxString> messages;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text); }
};

}  // namespace testsupport
