#include "drops.h"

#include <wx/dnd.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// On GTK a text field takes drops itself and the frame never hears of them.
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

}  // namespace

void forwardFileDrops(wxTextCtrl* field, wxWindow* frame)
{
    field->SetDropTarget(new FileDropForwarder(field, frame));
}
