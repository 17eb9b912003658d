// The main window's form: creates the controls, lays them out and connects the buttons to virtual
// handlers whose own versions only skip the event. The window class derives from it.
#pragma once

#include <wx/containr.h>
#include <wx/frame.h>

#include <limits>

class wxButton;
class wxSysColourChangedEvent;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

// With navigation, so that Tab, Shift+Tab and the labels' letters move the keyboard between the
// controls wherever the toolkit does not do it natively (wxMSW; GTK does it for any window).
class MyFrameBase : public wxNavigationEnabled<wxFrame> {
public:
    MyFrameBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);
    ~MyFrameBase() override;

protected:
    wxStaticBitmap* m_logo_bitmap;
    wxStaticText* m_path_label;
    wxTextCtrl* m_path_ctrl;
    wxButton* m_select_button;
    wxStaticText* m_password_label;
    wxTextCtrl* m_password_ctrl;
    wxButton* m_decode_button;

    virtual void OnSelectFile(wxCommandEvent& event) { event.Skip(); }
    virtual void OnProcessFile(wxCommandEvent& event) { event.Skip(); }

    // The logo drawn for the window's background (its dark variant on a dark one), grown with the
    // user's text where that is larger than usual, up to `largestScale` times its usual size.
    void showLogoForBackground(double largestScale = std::numeric_limits<double>::infinity());
    bool hasDarkBackground() const;

private:
    void OnThemeChanged(wxSysColourChangedEvent& event);
    void fitToScreenWidth();
};
