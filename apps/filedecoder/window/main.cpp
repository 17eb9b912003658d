#include "main.h"

#include "accessibility.h"
#include "backgroundwork.h"
#include "charset.h"
#include "crashdumps.h"
#include "displayloss.h"
#include "drops.h"
#include "endingsignals.h"
#include "icon.h"
#include "messages.h"
#include "pipeline.h"
#include "replace.h"
#include "savename.h"
#include "secret.h"
#include "settings.h"

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <new>
#include <utility>

namespace {

void showError(const wxString& message) { wxMessageBox(message, messages::kErrorCaption, wxICON_ERROR); }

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
    MyFrame* frame = new MyFrame(nullptr, wxID_ANY, messages::kMainWindowTitle, wxDefaultPosition,
                                 wxSize(-1, -1), kMainWindowStyle);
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
    wxFileDialog dialog(this, wxGetTranslation(messages::kOpenDialogTitle), wxEmptyString,
                        wxEmptyString, messages::kOpenDialogWildcard,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_CANCEL)
        return;
    changePath(dialog.GetPath());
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
    wxASSERT(m_path_ctrl);
    wxASSERT(m_password_ctrl);
    const wxString path = m_path_ctrl->GetLineText(0);
    EncodedFile input;
    const Outcome checked = checkFile(path, input);
    if (!checked.succeeded()) {
        showFailure(checked);
        return;
    }
    if (input.likelyWrongPassword() && !askToSaveRandomBytes()) {
        showFailure(Outcome::failed(messages::kWrongPassword));
        return;
    }
    saveWithDialog(path, input);
}

Outcome MyFrame::checkFile(const wxString& path, EncodedFile& input)
{
    const Secret password(passwordBytes(m_password_ctrl->GetLineText(0)));
    Outcome checked = Outcome::ok();
    BackgroundWork work(this, messages::kDecodingTitle, wxFileName(path).GetFullName());
    work.run([&](Progress& progress) {
        try {
            checked = input.open(path, false, password.bytes(), progress);
        } catch (const std::bad_alloc&) {
            checked = Outcome::failed(messages::kCannotRead);
        }
    });
    return checked;
}

bool MyFrame::askToSaveRandomBytes()
{
    return wxMessageBox(messages::kLikelyWrongPasswordQuestion, messages::kLikelyWrongPasswordCaption,
                        wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this) == wxYES;
}

void MyFrame::saveWithDialog(const wxString& path, EncodedFile& input)
{
    const SaveLocation proposed = proposeSaveLocation(path);
    wxFileDialog dialog(this, wxGetTranslation(messages::kSaveDialogTitle), proposed.directory, proposed.name,
                        wxEmptyString, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_CANCEL)
        return;
    const wxString target = dialog.GetPath();
    Outcome saved = Outcome::ok();
    BackgroundWork work(this, messages::kSavingTitle, wxFileName(target).GetFullName());
    work.run([&](Progress& progress) { saved = saveDecodedText(input, target, progress); });
    showFailure(saved);
}

void MyFrame::showFailure(const Outcome& outcome)
{
    if (!outcome.hasFailed())
        return;
    const wxString message = wxString::FromUTF8(outcome.message());
    if (outcome.subject() == Outcome::Subject::output)
        wxLogError("%s", message);
    else
        showError(message);
}
