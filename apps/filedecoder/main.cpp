#include "main.h"

#include "decoder.h"
#include "filework.h"
#include "platform.h"
#include "settings.h"

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <new>
#include <utility>

const char kMainWindowTitle[] = "Norvalent File Decoder";

namespace {

void showError(const wxString& message) { wxMessageBox(message, "Error", wxICON_ERROR); }

#ifdef __WXGTK__
// On GTK a text field takes drops itself and the frame never hears of them: hand dropped files on
// to the frame's own drop handling, as if they had been dropped on the frame.
class FileDropForwarder : public wxFileDropTarget {
public:
    FileDropForwarder(wxWindow* field, wxWindow* frame) : m_field(field), m_frame(frame) {}

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override
    {
        wxString* paths = new wxString[files.size()];  // the event takes ownership
        std::copy(files.begin(), files.end(), paths);
        wxDropFilesEvent event(wxEVT_DROP_FILES, static_cast<int>(files.size()), paths);
        event.SetEventObject(m_frame);
        event.m_pos = m_frame->ScreenToClient(m_field->ClientToScreen(wxPoint(x, y)));
        m_frame->GetEventHandler()->ProcessEvent(event);
        return true;
    }

private:
    wxWindow* m_field;
    wxWindow* m_frame;
};
#endif

}  // namespace

bool NorvalentFileDecoder::OnInit()
{
    useUserCharacterSet();
    if (!wxApp::OnInit())
        return false;
    wxInitAllImageHandlers();
    MyFrame* frame = new MyFrame(nullptr, wxID_ANY, kMainWindowTitle, wxDefaultPosition,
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
#ifdef __WXGTK__
    m_path_ctrl->SetDropTarget(new FileDropForwarder(m_path_ctrl, this));
    m_password_ctrl->SetDropTarget(new FileDropForwarder(m_password_ctrl, this));
#endif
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
    wxFileDialog dialog(this, wxGetTranslation("Open encoded file"), wxEmptyString, wxEmptyString,
                        "encoded files (*.xml.enc)|*.xml.enc|All files (*.*)|*.*",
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
    std::string plaintext;
    if (decodeFile(path, &plaintext))
        saveWithDialog(path, plaintext);
}

bool MyFrame::decodeFile(const wxString& path, std::string* plaintext)
{
    wxString error;
    try {
        wxBusyCursor busy;
        EncodedFile file = readEncodedFile(path);
        if (file.error.empty()) {
            DecodeResult result =
                decodeContent(std::move(file.content), passwordBytes(m_password_ctrl->GetLineText(0)));
            if (result.success) {
                *plaintext = std::move(result.text);
                return true;
            }
            error = wxString(result.text.data(), wxConvLibc, result.text.size());
        } else {
            error = file.error;
        }
    } catch (const std::bad_alloc&) {
        // The content and the plaintext did not both fit in memory.
        error = kCannotReadFile;
    }
    showError(error);
    return false;
}

void MyFrame::saveWithDialog(const wxString& path, const std::string& plaintext)
{
    const SaveLocation proposed = proposeSaveLocation(path);
    wxFileDialog dialog(this, wxGetTranslation("Save decoded file"), proposed.directory, proposed.name,
                        wxEmptyString, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_CANCEL)
        return;
    wxBusyCursor busy;
    try {
        saveDecodedText(dialog.GetPath(), plaintext);
    } catch (const std::bad_alloc&) {
        wxLogError("Not enough memory to save \"%s\".", dialog.GetPath());
    }
}
