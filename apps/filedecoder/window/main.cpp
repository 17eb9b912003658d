#include "main.h"

#include "accessibility.h"
#include "backgroundwork.h"
#include "charset.h"
#include "crashdumps.h"
#include "decoder.h"
#include "drops.h"
#include "encodedfile.h"
#include "filework.h"
#include "icon.h"
#include "messages.h"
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
    const DecodedFile decoded = decodeFile(path);
    if (decoded.stopped)
        return;
    if (!decoded.error.empty()) {
        showError(decoded.error);
        return;
    }
    saveWithDialog(path, decoded.plaintext);
}

DecodedFile MyFrame::decodeFile(const wxString& path)
{
    std::string password = passwordBytes(m_password_ctrl->GetLineText(0));
    DecodedFile decoded;
    BackgroundWork work(this, messages::kDecodingTitle, wxFileName(path).GetFullName());
    work.run([&](WorkProgress& progress) {
        try {
            decoded = decodeEncodedFile(path, password, &progress);
        } catch (const std::bad_alloc&) {
            decoded = DecodedFile();
            decoded.error = messages::kCannotRead;  // the file does not fit in memory
        }
    });
    decoding::wipe(password);
    return decoded;
}

void MyFrame::saveWithDialog(const wxString& path, const std::string& plaintext)
{
    const SaveLocation proposed = proposeSaveLocation(path);
    wxFileDialog dialog(this, wxGetTranslation(messages::kSaveDialogTitle), proposed.directory, proposed.name,
                        wxEmptyString, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_CANCEL)
        return;
    const wxString target = dialog.GetPath();
    BackgroundWork work(this, messages::kSavingTitle, wxFileName(target).GetFullName());
    work.run([&](WorkProgress& progress) {
        try {
            saveDecodedText(target, plaintext, &progress);
        } catch (const std::bad_alloc&) {
            wxLogError("Not enough memory to save \"%s\".", target);
        }
    });
}
