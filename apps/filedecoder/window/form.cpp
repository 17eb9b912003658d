#include "window/form.h"

#include "window/desktop.h"
#include "logo_2x_png.h"
#include "logo_dark_2x_png.h"
#include "logo_dark_png.h"
#include "logo_png.h"
#include "window/texts.h"

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/gbsizer.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

wxBitmap pngBitmap(const unsigned char* png, std::size_t size)
{
    wxMemoryInputStream stream(png, size);
    return wxBitmap(wxImage(stream, wxBITMAP_TYPE_PNG, -1), -1);
}

// The logo in its usual size and drawn at twice that for screens of twice the density (a scale of
// 200%), so that the toolkit shows it sharp at either without scaling it; for light backgrounds,
// and with light lines and lettering for dark ones. Decoded once per process.
const wxBitmapBundle& logoBitmaps(bool forDarkBackground)
{
    static const wxBitmapBundle light = wxBitmapBundle::FromBitmaps(
        pngBitmap(logo_png, logo_png_size), pngBitmap(logo_2x_png, logo_2x_png_size));
    static const wxBitmapBundle dark =
        wxBitmapBundle::FromBitmaps(pngBitmap(logo_dark_png, logo_dark_png_size),
                                    pngBitmap(logo_dark_2x_png, logo_dark_2x_png_size));
    return forDarkBackground ? dark : light;
}

// The logo grown with the user's text: drawn from its large image at the usual size times `scale`
// and at twice that.
wxBitmapBundle scaledLogo(const wxBitmapBundle& logo, double scale)
{
    const wxSize usual = logo.GetDefaultSize();
    const wxSize size(wxRound(usual.x * scale), wxRound(usual.y * scale));
    const wxImage large = logo.GetBitmap(usual * 2).ConvertToImage();
    return wxBitmapBundle::FromBitmaps(
        wxBitmap(large.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH)),
        wxBitmap(large.Scale(size.x * 2, size.y * 2, wxIMAGE_QUALITY_HIGH)));
}

// The text with its first letter as its mnemonic: Alt and that letter reach the control (a label's
// field). The text shown and the accessible name stay the same; the letter is underlined while Alt
// is held.
wxString withMnemonic(const char* text) { return wxString("&") + text; }

}  // namespace

MyFrameBase::MyFrameBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style, "frame");
    useDialogBackground(*this);
    moveFocusWithTheKeyboard(*this);
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // Sizes in pixels at 96 DPI, scaled to the window's screen (no change where the toolkit scales
    // the whole window itself, as GTK does).
    const int border = FromDIP(5);

    wxGridBagSizer* sizer = new wxGridBagSizer(0, 0);
    sizer->SetFlexibleDirection(wxBOTH);
    sizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

    m_logo_bitmap =
        new wxStaticBitmap(this, wxID_ANY, logoBitmaps(false), wxDefaultPosition, wxDefaultSize, 0);
    showLogoForBackground();
    sizer->Add(m_logo_bitmap, wxGBPosition(0, 1), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_HORIZONTAL,
               border);

    m_path_label = new wxStaticText(this, wxID_ANY, withMnemonic(window_texts::kPathLabel),
                                    wxDefaultPosition, wxDefaultSize, 0);
    m_path_label->Wrap(-1);
    sizer->Add(m_path_label, wxGBPosition(1, 0), wxGBSpan(1, 1), wxALL | wxALIGN_RIGHT, border);

    m_path_ctrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 FromDIP(wxSize(300, -1)), 0);
    sizer->Add(m_path_ctrl, wxGBPosition(1, 1), wxGBSpan(1, 1),
               wxTOP | wxBOTTOM | wxLEFT | wxEXPAND, border);

    m_select_button = new wxButton(this, wxID_ANY, withMnemonic(window_texts::kSelectButton),
                                   wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(m_select_button, wxGBPosition(1, 2), wxGBSpan(1, 1), wxALL, border);

    m_password_label = new wxStaticText(this, wxID_ANY, withMnemonic(window_texts::kPasswordLabel),
                                        wxDefaultPosition, wxDefaultSize, 0);
    m_password_label->Wrap(-1);
    sizer->Add(m_password_label, wxGBPosition(2, 0), wxGBSpan(1, 1), wxALL | wxALIGN_RIGHT, border);

    m_password_ctrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, wxTE_PASSWORD);
    sizer->Add(m_password_ctrl, wxGBPosition(2, 1), wxGBSpan(1, 1),
               wxTOP | wxBOTTOM | wxLEFT | wxEXPAND, border);

    m_decode_button = new wxButton(this, wxID_ANY, withMnemonic(window_texts::kDecodeButton),
                                   wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(m_decode_button, wxGBPosition(2, 2), wxGBSpan(1, 1), wxALL, border);

    sizer->AddGrowableCol(1, 0);

    SetSizer(sizer);
    Layout();
    sizer->Fit(this);
    fitToScreenWidth();
    Centre(wxBOTH);

    Bind(wxEVT_SYS_COLOUR_CHANGED, &MyFrameBase::OnThemeChanged, this);
    m_select_button->Connect(wxEVT_BUTTON, wxCommandEventHandler(MyFrameBase::OnSelectFile),
                             nullptr, this);
    m_decode_button->Connect(wxEVT_BUTTON, wxCommandEventHandler(MyFrameBase::OnProcessFile),
                             nullptr, this);
}

MyFrameBase::~MyFrameBase()
{
    m_select_button->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(MyFrameBase::OnSelectFile),
                                nullptr, this);
    m_decode_button->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(MyFrameBase::OnProcessFile),
                                nullptr, this);
}

bool MyFrameBase::hasDarkBackground() const { return GetBackgroundColour().GetLuminance() < 0.5; }

void MyFrameBase::showLogoForBackground(double largestScale)
{
    const wxBitmapBundle& logo = logoBitmaps(hasDarkBackground());
    const double scale = std::min(textScale(*this), largestScale);
    m_logo_bitmap->SetBitmap(scale > 1.05 ? scaledLogo(logo, scale) : logo);
}

// Text many times its usual size can make the window wider than its screen, where the toolkit
// would cut off the buttons at its right. Then the middle column gives up the width missing: the
// fields grow narrower (down to the toolkit's own width for a field) and the logo smaller (down to
// its usual size), and the labels and buttons keep all the room their text needs.
void MyFrameBase::fitToScreenWidth()
{
    const int room = wxDisplay(this).GetClientArea().GetWidth();
    const int excess = ClientToWindowSize(GetSizer()->GetMinSize()).GetWidth() - room;
    if (excess <= 0)
        return;
    const int border = FromDIP(5);
    const int column = std::max(m_logo_bitmap->GetEffectiveMinSize().GetWidth() + 2 * border,
                                m_path_ctrl->GetEffectiveMinSize().GetWidth() + border);
    const int fieldWidth =
        std::max(column - excess - border, m_password_ctrl->GetBestSize().GetWidth());
    m_path_ctrl->SetMinSize(wxSize(std::min(fieldWidth, m_path_ctrl->GetMinSize().GetWidth()), -1));
    const double usualLogoWidth = logoBitmaps(false).GetDefaultSize().GetWidth();
    showLogoForBackground(std::max(1.0, ToDIP(column - excess - 2 * border) / usualLogoWidth));
    Layout();
    GetSizer()->Fit(this);
}

// The theme's colours, and so the window's background, may have changed from light to dark.
void MyFrameBase::OnThemeChanged(wxSysColourChangedEvent& event)
{
    event.Skip();
    useDialogBackground(*this);
    showLogoForBackground();
    Layout();
    GetSizer()->Fit(this);
    fitToScreenWidth();
}
