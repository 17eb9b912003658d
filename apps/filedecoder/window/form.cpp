#include "form.h"

#include "logo_png.h"
#include "messages.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/gbsizer.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Decoded once per process; the stream and the image stay alive beside the bitmap.
const wxBitmap& logoBitmap()
{
    static wxMemoryInputStream stream(logo_png, logo_png_size);
    static wxImage image(stream, wxBITMAP_TYPE_PNG, -1);
    static wxBitmap bitmap(image, -1);
    return bitmap;
}

}  // namespace

MyFrameBase::MyFrameBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, "frame")
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    wxGridBagSizer* sizer = new wxGridBagSizer(0, 0);
    sizer->SetFlexibleDirection(wxBOTH);
    sizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

    m_logo_bitmap = new wxStaticBitmap(this, wxID_ANY, logoBitmap(), wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(m_logo_bitmap, wxGBPosition(0, 1), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_path_label = new wxStaticText(this, wxID_ANY, messages::kPathLabel, wxDefaultPosition, wxDefaultSize, 0);
    m_path_label->Wrap(-1);
    sizer->Add(m_path_label, wxGBPosition(1, 0), wxGBSpan(1, 1), wxALL | wxALIGN_RIGHT, 5);

    m_path_ctrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1), 0);
    sizer->Add(m_path_ctrl, wxGBPosition(1, 1), wxGBSpan(1, 1), wxTOP | wxBOTTOM | wxLEFT | wxEXPAND, 5);

    m_select_button = new wxButton(this, wxID_ANY, messages::kSelectButton, wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(m_select_button, wxGBPosition(1, 2), wxGBSpan(1, 1), wxALL, 5);

    m_password_label = new wxStaticText(this, wxID_ANY, messages::kPasswordLabel, wxDefaultPosition, wxDefaultSize, 0);
    m_password_label->Wrap(-1);
    sizer->Add(m_password_label, wxGBPosition(2, 0), wxGBSpan(1, 1), wxALL | wxALIGN_RIGHT, 5);

    m_password_ctrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxTE_PASSWORD);
    sizer->Add(m_password_ctrl, wxGBPosition(2, 1), wxGBSpan(1, 1), wxTOP | wxBOTTOM | wxLEFT | wxEXPAND, 5);

    m_decode_button = new wxButton(this, wxID_ANY, messages::kDecodeButton, wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(m_decode_button, wxGBPosition(2, 2), wxGBSpan(1, 1), wxALL, 5);

    sizer->AddGrowableCol(1, 0);

    SetSizer(sizer);
    Layout();
    sizer->Fit(this);
    Centre(wxBOTH);

    m_select_button->Connect(wxEVT_BUTTON, wxCommandEventHandler(MyFrameBase::OnSelectFile), nullptr, this);
    m_decode_button->Connect(wxEVT_BUTTON, wxCommandEventHandler(MyFrameBase::OnProcessFile), nullptr, this);
}

MyFrameBase::~MyFrameBase()
{
    m_select_button->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(MyFrameBase::OnSelectFile), nullptr, this);
    m_decode_button->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(MyFrameBase::OnProcessFile), nullptr, this);
}
