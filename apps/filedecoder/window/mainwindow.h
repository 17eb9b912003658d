// The application and its main window.
#pragma once

#include "decode/encodedfile.h"
#include "window/form.h"

#include <wx/app.h>

class wxDropFilesEvent;

class NorvalentFileDecoder : public wxApp {
public:
    bool OnInit() override;
};

class MyFrame : public MyFrameBase {
public:
    MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
            const wxSize& size, long style);

protected:
    void OnSelectFile(wxCommandEvent& event) override;
    void OnProcessFile(wxCommandEvent& event) override;

public:
    void OnDropFiles(wxDropFilesEvent& event);
    void changePath(wxString path);

private:
    // Where the keyboard goes when a command's dialogs have closed, and what screen readers then
    // hear (nothing when `announcement` is empty).
    struct Ending {
        wxWindow* focus;
        wxString announcement;
    };

    // Checks the file, asks where to save and saves; says how that ended for `focused`, the
    // control that had the keyboard.
    Ending decodeAndSave(wxWindow* focused);
    // Opens and checks the file with the typed password, on a worker thread.
    Outcome checkFile(const wxString& path, EncodedFile& input);
    // Asks where to save, proposing a place derived from the input's path, and decodes the file's
    // text there, on a worker thread.
    Ending saveWithDialog(const wxString& path, EncodedFile& input, wxWindow* focused);
    // Asks whether to save a plaintext that looks like a wrong password's random bytes; No is the
    // default, so that Enter does not save them.
    bool askToSaveRandomBytes();
    // Asks whether to decode with `settings`, the one other setting of openssl enc that the refused
    // password fits. Yes is the default: the password has shown evidence of being right there, and
    // Yes only leads to the save dialog, where nothing is written until the user says where.
    bool askToDecodeWith(const FileSettings& settings);
    // Shows what went wrong: the input's failures in the error box, the save's through the
    // toolkit's log, like its own file errors. Afterwards the field at fault has the keyboard.
    Ending showFailure(const Outcome& outcome, wxWindow* focused);
    wxWindow* fieldAtFault(const Outcome& failure, wxWindow* focused) const;
    // The control that has the keyboard, or else the one that the command started from.
    wxWindow* focusedControlOr(wxWindow* control) const;
    void endWith(const Ending& ending);
};

// The main window's style: caption, system menu, minimise, maximise and close boxes; no resize
// border.
constexpr long kMainWindowStyle =
    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxTAB_TRAVERSAL;
