#include "window/mainwindow.h"

#include "window/accessibility.h"
#include "window/backgroundwork.h"
#include "decode/charset.h"
#include "system/crashdumps.h"
#include "window/desktop.h"
#include "system/endingsignals.h"
#include "messages.h"
#include "decode/passwordbytes.h"
#include "decode/pipeline.h"
#include "save/replace.h"
#include "window/savename.h"
#include "base/filesettings.h"
#include "base/secret.h"
#include "decode/settingsfile.h"
#include "window/texts.h"

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <new>
#include <optional>
#include <string>
#include <utility>

namespace {

void showError(const wxString& message)
{
    wxMessageBox(message, window_texts::kErrorCaption, wxICON_ERROR);
}

// How the settings differ from the program's own, in openssl enc's options, with the whole command
// that makes such files; the command alone for the program's own settings (where the settings file
// named others).
wxString inOpensslTerms(const FileSettings& settings)
{
    const wxString command = wxString::FromUTF8(opensslCommand(settings));
    const std::string differences = opensslDifferences(settings);
    if (differences.empty())
        return command;
    return wxString::Format(window_texts::kSettingsAndCommand, wxString::FromUTF8(differences),
                            command);
}

}  // namespace

bool NorvalentFileDecoder::OnInit()
{
    keepSecretsOutOfCrashDumps();
    useUserCharacterSet();
    if (!wxApp::OnInit())
        return false;
    // Whatever ends the program, a save under way leaves the old content or the whole new one.
    cleanUpOnEndingSignals(removeUnfinishedFiles);
    finishWorkWhenTheDisplayIsLost(removeUnfinishedFiles);
    wxInitAllImageHandlers();
    MyFrame* frame = new MyFrame(nullptr, wxID_ANY, window_texts::kMainWindowTitle,
                                 wxDefaultPosition, wxSize(-1, -1), kMainWindowStyle);
    setProgramIcon(*frame);
    frame->Show(true);
    return true;
}

MyFrame::MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style)
    : MyFrameBase(parent, id, title, pos, size, style)
{
    DragAcceptFiles(true);
    Connect(wxEVT_DROP_FILES, wxDropFilesEventHandler(MyFrame::OnDropFiles), nullptr, this);
    forwardFileDrops(m_path_ctrl, this);
    forwardFileDrops(m_password_ctrl, this);
    nameFieldByLabel(m_path_ctrl, m_path_label);
    nameFieldByLabel(m_password_ctrl, m_password_label);
    announceNameBeforeSelection(m_path_ctrl);
    announceNameBeforeSelection(m_password_ctrl);
    nameImage(m_logo_bitmap, window_texts::kLogoName);
    describeMessageBoxesByTheirText();
    showFocusClearly();
    // Enter in either field decodes.
    m_decode_button->SetDefault();
    // The initial password is a setting, never part of the program.
    m_password_ctrl->ChangeValue(initialPassword(settingsFilePath()));
}

void MyFrame::changePath(wxString path)
{
    wxASSERT(m_path_ctrl);
    m_path_ctrl->Clear();
    m_path_ctrl->AppendText(path);
}

void MyFrame::OnSelectFile(wxCommandEvent&)
{
    wxWindow* const focused = focusedControlOr(m_select_button);
    wxFileDialog dialog(this, wxGetTranslation(window_texts::kOpenDialogTitle), wxEmptyString,
                        wxEmptyString, window_texts::kOpenDialogWildcard,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    sayTitleWhenShown(&dialog);
    if (dialog.ShowModal() != wxID_CANCEL)
        changePath(dialog.GetPath());
    endWith({focused, wxString()});
}

void MyFrame::OnDropFiles(wxDropFilesEvent& event)
{
    if (event.GetNumberOfFiles() != 1)
        return;
    const wxString path = event.GetFiles()[0];
    if (wxFileExists(path))
        changePath(path);
}

void MyFrame::OnProcessFile(wxCommandEvent&)
{
    endWith(decodeAndSave(focusedControlOr(m_decode_button)));
}

MyFrame::Ending MyFrame::decodeAndSave(wxWindow* focused)
{
    wxASSERT(m_path_ctrl);
    wxASSERT(m_password_ctrl);
    const wxString path = m_path_ctrl->GetLineText(0);
    EncodedFile input;
    const Outcome checked = checkFile(path, input);
    if (checked.wasStopped())  // while armour was read through
        return {focused, window_texts::kNothingSavedAnnouncement};
    // Set only where the settings tried refused the password, or made of it what looks like a wrong
    // password's bytes or what shows no evidence of a right one, and exactly one other setting fits.
    if (const std::optional<FileSettings>& fitting = input.fittingSettings()) {
        // No ends the press as a wrong password does, without its box: the question has said why.
        if (!askToDecodeWith(*fitting))
            return {m_password_ctrl, wxString()};
        input.acceptFittingSettings();
    } else if (!checked.succeeded()) {
        return showFailure(checked, focused);
    }
    if (input.likelyWrongPassword() && !askToSaveRandomBytes())
        return showFailure(Outcome::failed(Failure::wrongPassword, messages::kWrongPassword),
                           focused);
    return saveWithDialog(path, input, focused);
}

Outcome MyFrame::checkFile(const wxString& path, EncodedFile& input)
{
    // Read at every decode, so that a mended settings file counts without a restart.
    const SettingsFileSettings given = fileSettingsIn(settingsFilePath());
    if (!given.error.empty())
        return Outcome::failed(Failure::badSettings, given.error.utf8_string());
    input.useSettings(given.settings);
    const Secret password(passwordBytes(m_password_ctrl->GetLineText(0)));
    Outcome checked = Outcome::ok();
    const wxString name = wxFileName(path).GetFullName();
    BackgroundWork work(this, window_texts::kDecodingTitle, name,
                        wxString::Format(window_texts::kDecodingBarName, name));
    work.run([&](Progress& progress) {
        try {
            checked = input.open(path, Streams::refused, password.bytes(), progress);
        } catch (const std::bad_alloc&) {
            checked = Outcome::failed(Failure::cannotRead, messages::kCannotRead);
        }
    });
    return checked;
}

bool MyFrame::askToSaveRandomBytes()
{
    return wxMessageBox(window_texts::kLikelyWrongPasswordQuestion,
                        window_texts::kLikelyWrongPasswordCaption,
                        wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this) == wxYES;
}

bool MyFrame::askToDecodeWith(const FileSettings& settings)
{
    return wxMessageBox(
               wxString::Format(window_texts::kOtherSettingsQuestion, inOpensslTerms(settings)),
               window_texts::kOtherSettingsCaption, wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION,
               this) == wxYES;
}

MyFrame::Ending MyFrame::saveWithDialog(const wxString& path, EncodedFile& input, wxWindow* focused)
{
    const SaveLocation proposed = proposeSaveLocation(path);
    wxFileDialog dialog(this, wxGetTranslation(window_texts::kSaveDialogTitle), proposed.directory,
                        proposed.name, wxEmptyString, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_CANCEL)
        return {focused, window_texts::kNothingSavedAnnouncement};
    const wxString target = dialog.GetPath();
    const wxString name = wxFileName(target).GetFullName();
    Outcome saved = Outcome::ok();
    BackgroundWork work(this, window_texts::kSavingTitle, name,
                        wxString::Format(window_texts::kSavingBarName, name));
    work.run([&](Progress& progress) { saved = saveDecodedText(input, target, progress); });
    if (saved.hasFailed())
        return showFailure(saved, focused);
    if (saved.wasStopped())
        return {focused, window_texts::kNothingSavedAnnouncement};
    return {focused, wxString::Format(window_texts::kSavedAnnouncement, name)};
}

MyFrame::Ending MyFrame::showFailure(const Outcome& outcome, wxWindow* focused)
{
    const wxString message = wxString::FromUTF8(outcome.message());
    if (outcome.subject() == Outcome::Subject::output)
        wxLogError("%s", message);
    else
        showError(message);
    return {fieldAtFault(outcome, focused), wxString()};
}

// The password for a wrong password, the path for the file's other messages; a failed save or a
// failure of the cryptographic library is no field's fault.
wxWindow* MyFrame::fieldAtFault(const Outcome& failure, wxWindow* focused) const
{
    if (failure.failedWith(Failure::wrongPassword))
        return m_password_ctrl;
    if (failure.subject() == Outcome::Subject::output || failure.failedWith(Failure::outOfMemory) ||
        failure.failedWith(Failure::badKeyIv))
        return focused;
    return m_path_ctrl;
}

wxWindow* MyFrame::focusedControlOr(wxWindow* control) const
{
    wxWindow* focused = FindFocus();
    return focused != nullptr && focused != this && focused->GetParent() == this ? focused
                                                                                 : control;
}

// Dialogs and the disabled window during the work leave no control with the keyboard; a screen
// reader would then say only the window's title.
void MyFrame::endWith(const Ending& ending) { giveFocusBack(ending.focus, ending.announcement); }
