// The real main window under a display (run under xvfb-run): layout, the decode command with its
// error boxes and save dialog, choosing and dropping the file. Modal dialogs are answered through the
// toolkit's test hooks; an unexpected dialog fails the test and is cancelled.
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook

#include "window/backgroundwork.h"
#include "decoder/decoder.h"
#include "window/desktop.h"
#include "window/mainwindow.h"
#include "messages.h"
#include "screenshot.h"
#include "test_support.h"
#include "window/texts.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/eventfilter.h>
#include <wx/filename.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#else
#include <wx/msw/wrapwin.h>
#endif

namespace fs = std::filesystem;
using testsupport::dataPath;
using testsupport::kShippedPassword;
using testsupport::NoProgress;
using testsupport::RecordingLog;
using testsupport::readFileBytes;
using testsupport::resourcePath;
using testsupport::writeFileBytes;

class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file = nullptr, int line = 0, const char* func = nullptr)
        : wxTestingModalHook(file, line, func)
    {
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        const int answer = wxTestingModalHook::Enter(dialog);
        return answer == wxID_NONE ? wxID_CANCEL : answer;  // never leave a real dialog open
    }
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << message; }
};

namespace {

RecordingLog* g_log = nullptr;

void yieldFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
}

// The error box: message, caption "Error", the error icon; answered with OK.
class ExpectErrorBox : public wxExpectModalBase<wxMessageDialog, ExpectErrorBox> {
public:
    explicit ExpectErrorBox(const char* message) : m_message(message) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetMessage(), m_message);
        EXPECT_EQ(box->GetCaption(), window_texts::kErrorCaption);
        EXPECT_EQ(box->GetMessageDialogStyle() & wxICON_MASK, wxICON_ERROR);
        return wxID_OK;
    }

private:
    wxString m_message;
};

struct FileDialogSettings {
    wxString title;
    wxString wildcard;
    long style;
    wxString directory;
    wxString name;
};

const long kFileDialogFlags = wxFD_OPEN | wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_FILE_MUST_EXIST |
                              wxFD_MULTIPLE | wxFD_CHANGE_DIR | wxFD_PREVIEW | wxFD_SHOW_HIDDEN;

// A file dialog with the given settings, answered with a path or cancelled (empty path), after
// `meanwhile` (what another program does while the dialog is open).
class ExpectFileDialog : public wxExpectModalBase<wxFileDialog, ExpectFileDialog> {
public:
    ExpectFileDialog(FileDialogSettings settings, wxWindow* parent, wxString answer,
                     std::function<void()> meanwhile = {})
        : m_settings(std::move(settings)), m_parent(parent), m_answer(std::move(answer)),
          m_meanwhile(std::move(meanwhile))
    {
    }

protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), m_settings.title);
        EXPECT_EQ(dialog->GetWildcard(), m_settings.wildcard);
        EXPECT_EQ(dialog->GetWindowStyle() & kFileDialogFlags, m_settings.style);
        EXPECT_EQ(dialog->GetParent(), m_parent);
        if (!m_settings.directory.empty()) {
            EXPECT_EQ(dialog->GetDirectory(), m_settings.directory);
        }
        EXPECT_EQ(dialog->GetFilename(), m_settings.name);
        if (m_meanwhile)
            m_meanwhile();
        if (m_answer.empty())
            return wxID_CANCEL;
        // The GTK chooser takes the path asynchronously: wait until the dialog reports it.
        dialog->SetPath(m_answer);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (dialog->GetPath() != m_answer && std::chrono::steady_clock::now() < end)
            wxTheApp->Yield(true);
        EXPECT_EQ(dialog->GetPath(), m_answer);
        return wxID_OK;
    }

private:
    FileDialogSettings m_settings;
    wxWindow* m_parent;
    wxString m_answer;
    std::function<void()> m_meanwhile;
};

// The real window with its controls made visible to the tests.
class TestFrame : public MyFrame {
public:
    TestFrame()
        : MyFrame(nullptr, wxID_ANY, window_texts::kMainWindowTitle, wxDefaultPosition,
                  wxSize(-1, -1), kMainWindowStyle)
    {
    }
    using MyFrameBase::m_decode_button;
    using MyFrameBase::m_logo_bitmap;
    using MyFrameBase::m_password_ctrl;
    using MyFrameBase::m_password_label;
    using MyFrameBase::m_path_ctrl;
    using MyFrameBase::m_path_label;
    using MyFrameBase::m_select_button;
};

void press(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

class Window : public testing::Test {
protected:
    void SetUp() override
    {
        g_log->messages.clear();
        m_frame = new TestFrame;
        m_frame->Show(true);
        yieldFor(std::chrono::milliseconds(50));
    }

    void TearDown() override
    {
        m_frame->Destroy();
        yieldFor(std::chrono::milliseconds(20));
    }

    std::string path(const std::string& name) const { return m_dir / name; }
    std::vector<std::string> entries() const { return m_dir.entries(); }

    void setFields(const wxString& path, const wxString& password)
    {
        m_frame->m_path_ctrl->ChangeValue(path);
        m_frame->m_password_ctrl->ChangeValue(password);
    }

    FileDialogSettings saveDialog(const wxString& directory, const wxString& name) const
    {
        // No wildcard of the program's own; on Windows the toolkit puts in its all-files filter.
#ifdef __WXMSW__
        const wxString wildcard = "All files (*.*)|*.*";
#else
        const wxString wildcard;
#endif
        return {window_texts::kSaveDialogTitle, wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                directory, name};
    }

    static FileDialogSettings openDialog()
    {
        return {window_texts::kOpenDialogTitle, window_texts::kOpenDialogWildcard,
                wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxEmptyString, wxEmptyString};
    }

    // Gives `control` the keyboard, as a user's Tab or Alt+letter would (again where the window's
    // activation, after a dialog of the test before, comes late and takes it back).
    void focusOn(wxWindow* control)
    {
        for (int attempt = 0; attempt < 10 && wxWindow::FindFocus() != control; ++attempt) {
            m_frame->Raise();
            control->SetFocus();
            yieldFor(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(wxWindow::FindFocus(), control);
    }

    // Once the dialogs have closed, `control` has the keyboard (on GTK a moment after the window
    // has come back, once a screen reader has followed).
    void expectFocusOn(wxWindow* control)
    {
        yieldFor(std::chrono::milliseconds(100));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (wxWindow::FindFocus() != control && std::chrono::steady_clock::now() < deadline)
            yieldFor(std::chrono::milliseconds(20));
        EXPECT_EQ(wxWindow::FindFocus(), control)
            << "expected " << control->GetClassInfo()->GetClassName();
    }

    void expectFieldsUnchanged(const wxString& path, const wxString& password)
    {
        EXPECT_EQ(m_frame->m_path_ctrl->GetValue(), path);
        EXPECT_EQ(m_frame->m_password_ctrl->GetValue(), password);
    }

    testsupport::TempDir m_dir{"nfd-window-"};
    TestFrame* m_frame = nullptr;
};

// ---- Start-up look and layout ----

TEST_F(Window, HasTheTitleStyleControlsAndInitialTexts)
{
    EXPECT_EQ(m_frame->GetTitle(), "Norvalent File Decoder");
    const long style = m_frame->GetWindowStyleFlag();
    for (long flag :
         {wxCAPTION, wxSYSTEM_MENU, wxMINIMIZE_BOX, wxMAXIMIZE_BOX, wxCLOSE_BOX, wxTAB_TRAVERSAL})
        EXPECT_TRUE(style & flag) << flag;
    EXPECT_FALSE(style & wxRESIZE_BORDER);
    // The texts as shown; each has its first letter as its mnemonic (Alt+E, Alt+P, Alt+S, Alt+D).
    EXPECT_EQ(m_frame->m_path_label->GetLabelText(), window_texts::kPathLabel);
    EXPECT_EQ(m_frame->m_password_label->GetLabelText(), window_texts::kPasswordLabel);
    EXPECT_EQ(m_frame->m_select_button->GetLabelText(), window_texts::kSelectButton);
    EXPECT_EQ(m_frame->m_decode_button->GetLabelText(), window_texts::kDecodeButton);
    for (wxControl* control :
         std::vector<wxControl*>{m_frame->m_path_label, m_frame->m_password_label,
                                 m_frame->m_select_button, m_frame->m_decode_button})
        EXPECT_EQ(control->GetLabel(), "&" + control->GetLabelText());
    EXPECT_EQ(m_frame->m_path_ctrl->GetValue(), "");
    EXPECT_EQ(m_frame->m_password_ctrl->GetValue(),
              kShippedPassword);  // from the settings file beside us
    EXPECT_TRUE(m_frame->m_password_ctrl->HasFlag(wxTE_PASSWORD));
    EXPECT_FALSE(m_frame->m_path_ctrl->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(m_frame->GetDefaultItem(), m_frame->m_decode_button);
    // Every control is a direct child of the frame, in creation order, which is the tab order.
    const std::vector<wxWindow*> expected = {m_frame->m_logo_bitmap,    m_frame->m_path_label,
                                             m_frame->m_path_ctrl,      m_frame->m_select_button,
                                             m_frame->m_password_label, m_frame->m_password_ctrl,
                                             m_frame->m_decode_button};
    const wxWindowList& children = m_frame->GetChildren();
    ASSERT_EQ(children.size(), expected.size());
    std::vector<wxWindow*> focusable;
    size_t i = 0;
    for (wxWindow* child : children) {
        EXPECT_EQ(child, expected[i++]);
        if (child->CanAcceptFocusFromKeyboard())
            focusable.push_back(child);
    }
    EXPECT_EQ(focusable,
              (std::vector<wxWindow*>{m_frame->m_path_ctrl, m_frame->m_select_button,
                                      m_frame->m_password_ctrl, m_frame->m_decode_button}));
    EXPECT_TRUE(m_frame->m_logo_bitmap->GetBitmap().IsOk());
}

// Column 1 starts 5 px left of the fields (their left border) and ends at their right edge.
int columnOneCentre(const wxRect& field)
{
    return (field.GetLeft() - 5 + field.GetRight() + 1) / 2;
}

void expectGridLayout(TestFrame* frame, wxSize logoSize = wxSize(140, 56),
                      int leastFieldWidth = 300)
{
    const wxRect logo = frame->m_logo_bitmap->GetRect();
    const wxRect pathLabel = frame->m_path_label->GetRect();
    const wxRect path = frame->m_path_ctrl->GetRect();
    const wxRect select = frame->m_select_button->GetRect();
    const wxRect passwordLabel = frame->m_password_label->GetRect();
    const wxRect password = frame->m_password_ctrl->GetRect();
    const wxRect decode = frame->m_decode_button->GetRect();

    EXPECT_EQ(path.GetLeft(), password.GetLeft());
    EXPECT_EQ(path.GetWidth(), password.GetWidth());
    EXPECT_GE(path.GetWidth(), leastFieldWidth);
    // Labels flush right in column 0, 10 px before their fields, at the top of their rows.
    EXPECT_EQ(pathLabel.GetRight(), passwordLabel.GetRight());
    EXPECT_EQ(pathLabel.GetRight() + 1 + 10, path.GetLeft());
    EXPECT_EQ(pathLabel.GetTop(), path.GetTop());
    EXPECT_EQ(passwordLabel.GetTop(), password.GetTop());
    // Buttons 5 px after the fields.
    EXPECT_EQ(path.GetRight() + 1 + 5, select.GetLeft());
    EXPECT_EQ(password.GetRight() + 1 + 5, decode.GetLeft());
    EXPECT_EQ(select.GetLeft(), decode.GetLeft());
    // The logo in row 0, centred over column 1, not over the window.
    EXPECT_EQ(logo.GetSize(), logoSize);
    EXPECT_EQ(logo.GetTop(), 5);
    EXPECT_NEAR(logo.GetLeft() + logo.GetWidth() / 2, columnOneCentre(path), 1);
    EXPECT_LT(logo.GetBottom(), path.GetTop());
    EXPECT_LT(path.GetBottom(), password.GetTop());
}

TEST_F(Window, GetsTheProgramIcon)
{
    setProgramIcon(*m_frame);
    const wxIconBundle icons = m_frame->GetIcons();
    std::vector<int> sizes;
    for (size_t i = 0; i < icons.GetIconCount(); ++i) {
        const wxIcon icon = icons.GetIconByIndex(i);
        EXPECT_EQ(icon.GetWidth(), icon.GetHeight());
        sizes.push_back(icon.GetWidth());
    }
    std::sort(sizes.begin(), sizes.end());
    // Every size of the icon (on Windows the named icon group), for the toolkit to pick by DPI.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 96, 128, 192, 256}));
}

// Pixels of two images of one size that differ: in their opacity, or in colour where they are at
// least half opaque. Windows keeps bitmaps with their colours multiplied by their opacity, which
// rounds the colours of the faint pixels on the way back; a stretched image differs far more.
int differingPixels(const wxImage& one, const wxImage& other)
{
    int differing = 0;
    for (int y = 0; y < one.GetHeight(); ++y)
        for (int x = 0; x < one.GetWidth(); ++x) {
            const unsigned char alpha = one.GetAlpha(x, y);
            const bool colourDiffers = std::abs(one.GetRed(x, y) - other.GetRed(x, y)) > 3 ||
                                       std::abs(one.GetGreen(x, y) - other.GetGreen(x, y)) > 3 ||
                                       std::abs(one.GetBlue(x, y) - other.GetBlue(x, y)) > 3;
            if (alpha != other.GetAlpha(x, y) || (alpha >= 128 && colourDiffers))
                ++differing;
        }
    return differing;
}

// The logo drawn for the window's scale, pixel for pixel, in the room of the usual one: at 100% the
// usual logo, at 200% (GDK_SCALE=2; 192 DPI on Windows) the one drawn at twice its size, not the
// usual one stretched. CTest runs this at both scales.
TEST_F(Window, ShowsTheLogoDrawnForItsScale)
{
    const double scale = m_frame->m_logo_bitmap->GetDPIScaleFactor();
    ASSERT_TRUE(scale == 1 || scale == 2) << scale;
    wxImage drawn;
    ASSERT_TRUE(
        drawn.LoadFile(resourcePath(scale == 2 ? "logo@2x.png" : "logo.png"), wxBITMAP_TYPE_PNG));
    const wxImage shown = m_frame->m_logo_bitmap->GetBitmap().ConvertToImage();
    ASSERT_EQ(shown.GetSize(), drawn.GetSize());
    ASSERT_TRUE(shown.HasAlpha());
    EXPECT_EQ(differingPixels(shown, drawn), 0);
    EXPECT_EQ(m_frame->m_logo_bitmap->GetSize(), m_frame->FromDIP(wxSize(140, 56)));
}

// The theme changes to one with `background` behind the window. On Windows the system's face
// colour changes, which Windows tells every window of (within this test's own Wine prefix);
// elsewhere the window's colour, as GTK's theme gives it, and the toolkit's event.
void changeThemeTo([[maybe_unused]] wxFrame* frame, const wxColour& background)
{
#ifdef __WXMSW__
    const int element = COLOR_BTNFACE;
    const COLORREF colour = background.GetRGB();
    SetSysColors(1, &element, &colour);
    yieldFor(std::chrono::milliseconds(100));
#else
    frame->SetBackgroundColour(background);
    wxSysColourChangedEvent changed;
    frame->ProcessWindowEvent(changed);
#endif
}

// The logo for the window's background, chosen again when the theme changes: the dark variant on
// a dark background, the usual one on a light one. On Windows the background is the face colour.
TEST_F(Window, LogoFollowsTheBackgroundWhenTheThemeChanges)
{
    const double scale = m_frame->m_logo_bitmap->GetDPIScaleFactor();
    const wxColour before = m_frame->GetBackgroundColour();
    for (const auto& [background, image] :
         {std::pair{*wxBLACK, "logo-dark"}, std::pair{wxColour(0xf6, 0xf5, 0xf4), "logo"},
          std::pair{wxColour(0x35, 0x35, 0x35), "logo-dark"}, std::pair{*wxWHITE, "logo"}}) {
        SCOPED_TRACE(image);
        changeThemeTo(m_frame, background);
        EXPECT_EQ(m_frame->GetBackgroundColour(), background);
        wxImage drawn;
        ASSERT_TRUE(
            drawn.LoadFile(resourcePath(std::string(image) + (scale == 2 ? "@2x.png" : ".png")),
                           wxBITMAP_TYPE_PNG));
        const wxImage shown = m_frame->m_logo_bitmap->GetBitmap().ConvertToImage();
        ASSERT_EQ(shown.GetSize(), drawn.GetSize());
        EXPECT_EQ(differingPixels(shown, drawn), 0);
    }
    changeThemeTo(m_frame, before);
}

// WCAG's relative luminance and contrast ratio (1:1 to 21:1).
double luminance(const wxColour& colour)
{
    const auto linear = [](unsigned char channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.Red()) + 0.7152 * linear(colour.Green()) +
           0.0722 * linear(colour.Blue());
}

double contrast(const wxColour& one, const wxColour& other)
{
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The strongest contrast with `background` within a part of the screenshot: the lettering's own
// colour, where its strokes cover whole pixels.
double strongestContrast(const wxImage& shot, const wxRect& part, const wxColour& background)
{
    double strongest = 1;
    for (int y = part.GetTop(); y <= part.GetBottom(); ++y)
        for (int x = part.GetLeft(); x <= part.GetRight(); ++x)
            strongest = std::max(
                strongest,
                contrast(wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)),
                         background));
    return strongest;
}

// Keeps a screenshot as NFD_SCREENSHOT_DIR/window-THEME[-what].png, where that folder is set.
void keepScreenshot(const wxImage& image, const wxString& what = wxEmptyString)
{
    wxString folder;
    if (!wxGetEnv("NFD_SCREENSHOT_DIR", &folder))
        return;
    wxString theme = "default";
    wxGetEnv("GTK_THEME", &theme);
    theme.Replace(":", "-");
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString name = "window-" + theme + (what.empty() ? "" : "-" + what) + ".png";
    image.SaveFile(folder + "/" + name, wxBITMAP_TYPE_PNG);
}

wxColour pixel(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// The logo's two lines of lettering on the screen against the window's background, in the theme
// that CTest runs this in (GTK_THEME: Adwaita, Adwaita:dark, HighContrast, HighContrastInverse):
// a contrast of at least 4.5:1 each. The window's screenshot is kept in NFD_SCREENSHOT_DIR, where
// that is set.
TEST_F(Window, LogoLetteringStandsOutFromTheBackground)
{
#ifndef __WXGTK__
    GTEST_SKIP() << "GTK's themes; under Wine the screen gives back no drawn pixels to read";
#endif
    yieldFor(std::chrono::milliseconds(300));
    const wxImage image = screenshotOf(*m_frame);
    keepScreenshot(image);
    // The logo's rectangle within the screenshot; the drawing is 140 x 56, its lettering right of
    // x = 58, "Norvalent" between y = 13 and 27, "File Decoder" between 32 and 44.
    const wxRect logo(m_frame->m_logo_bitmap->GetScreenPosition() - m_frame->GetScreenPosition(),
                      m_frame->m_logo_bitmap->GetSize());
    const double unit = logo.GetWidth() / 140.0;
    const auto part = [&](int top, int bottom) {
        return wxRect(logo.GetLeft() + wxRound(58 * unit), logo.GetTop() + wxRound(top * unit),
                      logo.GetWidth() - wxRound(58 * unit), wxRound((bottom - top) * unit));
    };
    const wxColour background =
        pixel(image, logo.GetLeft() - 2, logo.GetTop() + logo.GetHeight() / 2);
    EXPECT_GE(strongestContrast(image, part(13, 27), background), 4.5)
        << "\"Norvalent\" on " << background.GetAsString();
    EXPECT_GE(strongestContrast(image, part(32, 44), background), 4.5)
        << "\"File Decoder\" on " << background.GetAsString();
}

// The pixels of `rect` within `depth` pixels of its edge (`nearEdge`), or further in, of which
// `counts` holds.
int pixelsOf(const wxRect& rect, int depth, bool nearEdge,
             const std::function<bool(int, int)>& counts)
{
    int counted = 0;
    for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
        for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x) {
            const bool edge = x - rect.GetLeft() < depth || rect.GetRight() - x < depth ||
                              y - rect.GetTop() < depth || rect.GetBottom() - y < depth;
            if (edge == nearEdge && counts(x, y))
                ++counted;
        }
    return counted;
}

// The focused control bears a mark that stands out by 3:1 or more from what is there without the
// focus and from the window's background (as WCAG asks of a focus indicator), in the theme that
// CTest runs this in: a ring at least two pixels thick around each button and field. The field that
// the focus has left keeps its selection, but no longer looks focused: nothing of it changes by
// 3:1. Screenshots with the focus on each control are kept in NFD_SCREENSHOT_DIR.
TEST_F(Window, TheFocusedControlStandsOutInEveryTheme)
{
#ifndef __WXGTK__
    GTEST_SKIP() << "GTK's themes; under Wine the screen gives back no drawn pixels to read";
#endif
    const std::vector<std::pair<wxWindow*, const char*>> controls = {
        {m_frame->m_path_ctrl, "path"},
        {m_frame->m_select_button, "select"},
        {m_frame->m_password_ctrl, "password"},
        {m_frame->m_decode_button, "decode"}};
    // The focus ring lies within 4 pixels of a control's edge; a field's text, caret and selection
    // further in.
    const int ringDepth = 4;
    const auto place = [&](wxWindow* control) {
        return wxRect(control->GetScreenPosition() - m_frame->GetScreenPosition(),
                      control->GetSize());
    };
    const auto ringsDiffer = [&](const wxImage& one, const wxImage& other) {
        int differing = 0;
        for (const auto& [control, name] : controls)
            differing += pixelsOf(place(control), ringDepth, true, [&](int x, int y) {
                return pixel(one, x, y) != pixel(other, x, y);
            });
        return differing > 0;
    };
    // The window once it has been drawn anew after `before` (the screen before a change that
    // `differ` sees) and the toolkit's transitions have ended: two screenshots a moment apart
    // agree.
    using Comparison = std::function<bool(const wxImage&, const wxImage&)>;
    const auto redrawnScreenshot = [&](const wxImage& before, const Comparison& differ) {
        wxImage shot = screenshotOf(*m_frame);
        for (int attempt = 0; attempt < 100 && !differ(shot, before); ++attempt) {
            yieldFor(std::chrono::milliseconds(30));
            shot = screenshotOf(*m_frame);
        }
        for (int attempt = 0; attempt < 40; ++attempt) {
            yieldFor(std::chrono::milliseconds(60));
            wxImage next = screenshotOf(*m_frame);
            const bool settled = !differ(shot, next);
            shot = next;
            if (settled)
                break;
        }
        return shot;
    };

    // Around the window with Tab from "Decode File", as a user moves: GTK shows a button's focus
    // ring once the keyboard is in use, and selects a field's text when Tab enters it.
    focusOn(m_frame->m_decode_button);
    yieldFor(std::chrono::milliseconds(300));
    wxImage previous = screenshotOf(*m_frame);
    std::vector<wxImage> shots;
    for (const auto& [control, name] : controls) {
        wxUIActionSimulator keyboard;
        keyboard.Char(WXK_TAB);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (wxWindow::FindFocus() != control && std::chrono::steady_clock::now() < deadline)
            yieldFor(std::chrono::milliseconds(20));
        ASSERT_EQ(wxWindow::FindFocus(), control) << "Tab to " << name;
        previous = redrawnScreenshot(previous, ringsDiffer);
        shots.push_back(previous);
        keepScreenshot(previous, wxString("focus-") + name);
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const auto& [control, name] = controls[i];
        SCOPED_TRACE(name);
        const wxRect rect = place(control);
        // Against the same control while the next one has the focus, and against the window's
        // background beside the control.
        const wxImage& focused = shots[i];
        const wxImage& unfocused = shots[(i + 1) % controls.size()];
        const wxColour background =
            pixel(unfocused, rect.GetLeft() - 2, rect.GetTop() + rect.GetHeight() / 2);
        const int mark = pixelsOf(rect, ringDepth, true, [&](int x, int y) {
            return contrast(pixel(focused, x, y), pixel(unfocused, x, y)) >= 3 &&
                   contrast(pixel(focused, x, y), background) >= 3;
        });
        // A ring two pixels thick, less its rounded corners.
        const int perimeter = 2 * (rect.GetWidth() + rect.GetHeight());
        EXPECT_GE(mark, perimeter * 3 / 2)
            << "pixels of the focus mark at 3:1, around " << perimeter;
    }

    // The password field, left by Tab with all its text selected, against itself with nothing
    // selected; the focus still on "Decode File".
    long from = 0;
    long to = 0;
    m_frame->m_password_ctrl->GetSelection(&from, &to);
    ASSERT_LT(from, to) << "the selection is kept";
    const wxImage selectionKept = shots.back();
    m_frame->m_password_ctrl->SetSelection(0, 0);
    const wxRect field = place(m_frame->m_password_ctrl);
    const auto selectionChanges = [&](const wxImage& one, const wxImage& other, double ratio) {
        return pixelsOf(field, ringDepth, false, [&](int x, int y) {
            return contrast(pixel(one, x, y), pixel(other, x, y)) >= ratio;
        });
    };
    const wxImage nothingSelected =
        redrawnScreenshot(selectionKept, [&](const wxImage& one, const wxImage& other) {
            return selectionChanges(one, other, 1.01) > 0;
        });
    EXPECT_EQ(selectionChanges(selectionKept, nothingSelected, 3.0), 0)
        << "the selection of a field without the focus is as strong as a focus mark";
}

// With the text made larger (GDK_DPI_SCALE, as CTest runs this; the desktop's text size does the
// same), the logo grows with it; at the usual size it is the drawn image itself (above).
TEST_F(Window, LogoGrowsWithTheText)
{
    wxString textScale;
    if (!wxGetEnv("GDK_DPI_SCALE", &textScale) || textScale != "1.5")
        GTEST_SKIP() << "runs where the text is made 1.5 times larger (GDK_DPI_SCALE=1.5)";
    EXPECT_EQ(m_frame->m_logo_bitmap->GetSize(), m_frame->FromDIP(wxSize(210, 84)));
    expectGridLayout(m_frame, wxSize(210, 84));
}

// With text four times its usual size (GDK_DPI_SCALE=4, as CTest runs this on a screen 1024 pixels
// wide) the window would be wider than the screen: it fits the screen, and every control is whole.
// The labels and buttons get the size their text needs; the fields and the logo give way.
TEST_F(Window, EveryControlStaysWholeWithTextFourTimesItsSize)
{
    wxString textScale;
    if (!wxGetEnv("GDK_DPI_SCALE", &textScale) || textScale != "4")
        GTEST_SKIP() << "runs where the text is made 4 times larger (GDK_DPI_SCALE=4)";
    const wxRect screen = wxGetClientDisplayRect();
    EXPECT_TRUE(screen.Contains(m_frame->GetScreenRect()))
        << m_frame->GetScreenRect().GetWidth() << " wide, the screen " << screen.GetWidth();
    const wxSize client = m_frame->GetClientSize();
    for (wxWindow* control :
         std::vector<wxWindow*>{m_frame->m_path_label, m_frame->m_select_button,
                                m_frame->m_password_label, m_frame->m_decode_button}) {
        const wxRect rect = control->GetRect();
        SCOPED_TRACE(control->GetLabel());
        EXPECT_GE(rect.GetWidth(), control->GetBestSize().GetWidth());
        EXPECT_GE(rect.GetHeight(), control->GetBestSize().GetHeight());
        EXPECT_LE(rect.GetRight() + 1, client.GetWidth());
        EXPECT_LE(rect.GetBottom() + 1, client.GetHeight());
    }
    // The fields narrower than at the usual size, still wide enough for a few characters.
    const int fieldWidth = m_frame->m_path_ctrl->GetSize().GetWidth();
    EXPECT_LT(fieldWidth, 300);
    EXPECT_GE(fieldWidth, m_frame->m_password_ctrl->GetBestSize().GetWidth());
    // The logo smaller than the text's four times, never smaller than usual.
    const wxSize logo = m_frame->m_logo_bitmap->GetSize();
    EXPECT_LT(logo.GetWidth(), 4 * 140);
    EXPECT_GE(logo.GetWidth(), 140);
    EXPECT_NEAR(logo.GetWidth() * 56.0 / 140.0, logo.GetHeight(), 1.0);
    expectGridLayout(m_frame, logo, fieldWidth);
}

TEST_F(Window, LaysOutTheGridAndWidensOnlyTheMiddleColumn)
{
    expectGridLayout(m_frame);
    // Sized to fit (GTK may keep the window a few pixels wider than the grid).
    EXPECT_LE(m_frame->m_select_button->GetRect().GetRight() + 1 + 5,
              m_frame->GetClientSize().GetWidth());
    EXPECT_EQ(m_frame->m_decode_button->GetRect().GetBottom() + 1 + 5,
              m_frame->GetClientSize().GetHeight());
    const wxRect display = wxGetClientDisplayRect();
    const wxRect frame = m_frame->GetRect();
    EXPECT_NEAR(frame.GetLeft() + frame.GetWidth() / 2, display.GetLeft() + display.GetWidth() / 2,
                2);
    EXPECT_NEAR(frame.GetTop() + frame.GetHeight() / 2, display.GetTop() + display.GetHeight() / 2,
                2);

    const wxRect labelBefore = m_frame->m_path_label->GetRect();
    const wxRect buttonBefore = m_frame->m_decode_button->GetRect();
    const int fieldWidthBefore = m_frame->m_path_ctrl->GetSize().GetWidth();
    m_frame->SetClientSize(m_frame->GetClientSize() + wxSize(200, 0));
    m_frame->Layout();
    expectGridLayout(m_frame);
    EXPECT_EQ(m_frame->m_path_ctrl->GetSize().GetWidth(), fieldWidthBefore + 200);
    EXPECT_EQ(m_frame->m_path_label->GetRect(), labelBefore);
    EXPECT_EQ(m_frame->m_decode_button->GetRect(),
              wxRect(buttonBefore.GetPosition() + wxPoint(200, 0), buttonBefore.GetSize()));
}

// ---- Decode File: every refusal ----

struct Refusal {
    const char* name;
    const char*
        input;  // a file of tests/data, copied into the test folder, or else a path as typed
    bool fromData;
    const char* password;
    const char* message;
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class Refusals : public Window, public testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ShowTheirErrorBoxAndChangeNothing)
{
    const Refusal& c = GetParam();
    wxString input = c.input;
    if (c.fromData) {
        fs::copy_file(dataPath(c.input), path(c.input));
        input = path(c.input);
    }
    const std::vector<std::string> before = entries();
    setFields(input, c.password);
    focusOn(m_frame->m_decode_button);
    wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectErrorBox(c.message));
    expectFieldsUnchanged(input, c.password);
    EXPECT_EQ(entries(), before);
    // The field at fault has the keyboard: the password for a wrong one, else the path.
    expectFocusOn(c.message == std::string(messages::kWrongPassword)
                      ? static_cast<wxWindow*>(m_frame->m_password_ctrl)
                      : m_frame->m_path_ctrl);
}

INSTANTIATE_TEST_SUITE_P(
    DecodeFile, Refusals,
    testing::Values(
        Refusal{"empty_path", "", false, kShippedPassword, messages::kFileMissing},
        Refusal{"missing", "/nonexistent/x.xml.enc", false, kShippedPassword,
                messages::kFileMissing},
        Refusal{"folder", ".", false, kShippedPassword, messages::kFileMissing},
        Refusal{"empty_file", "fail_empty.xml.enc", true, kShippedPassword, messages::kCannotRead},
        Refusal{"not_encoded", "fail_plain.txt", true, kShippedPassword, messages::kNotEncoded},
        Refusal{"wrong_password", "good_ascii.xml.enc", true, "Quietude-not",
                messages::kWrongPassword},
        Refusal{"damaged", "fail_truncated.xml.enc", true, kShippedPassword,
                messages::kWrongPassword}),
    [](const testing::TestParamInfo<Refusal>& test) { return std::string(test.param.name); });

// ---- Decode File: the settings file's settings of the encoded files ----

struct SettingsFileCase {
    const char* name;
    const char* settings;  // the settings file's text
    const char* input;     // a file of tests/data/settings, made by openssl enc
    const char* message;   // the error box's, with the settings file and the value; else saved
    const char* value;
};

void PrintTo(const SettingsFileCase& c, std::ostream* out) { *out << c.name; }

class SettingsFile : public Window, public testing::WithParamInterface<SettingsFileCase> {};

// The settings file is beside the program, so the test runs again in a copy of it beside one of its
// own.
TEST_P(SettingsFile, DecodesInItsSettingsOrShowsTheValueItDoesNotKnow)
{
#ifdef _WIN32
    GTEST_SKIP() << "runs a copy of the test program as a POSIX child process";
#else
    const SettingsFileCase& c = GetParam();
    if (testsupport::settingsOfChild() == nullptr) {
        testsupport::runCurrentTestWithSettings(c.settings);
        return;
    }
    const std::string input = path(fs::path(c.input).filename().string());
    fs::copy_file(dataPath(c.input), input);
    setFields(input, kShippedPassword);
    focusOn(m_frame->m_decode_button);
    if (c.message == nullptr) {
        const std::string output = path("decoded.xml");
        const std::string proposed = fs::path(c.input).stem().string();
        wxTEST_DIALOG(press(m_frame->m_decode_button),
                      ExpectFileDialog(saveDialog(m_dir.folder(), proposed), m_frame, output));
        EXPECT_EQ(readFileBytes(output), readFileBytes(dataPath("good_ascii.xml")));
        expectFocusOn(m_frame->m_decode_button);
        return;
    }
    const std::vector<std::string> before = entries();
    const wxString message = wxString::Format(c.message, testsupport::settingsOfChild(), c.value);
    wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectErrorBox(message.utf8_str()));
    expectFieldsUnchanged(input, kShippedPassword);
    EXPECT_EQ(entries(), before);
    expectFocusOn(m_frame->m_path_ctrl);  // as for the file's other errors
#endif
}

INSTANTIATE_TEST_SUITE_P(
    DecodeFile, SettingsFile,
    testing::Values(
        SettingsFileCase{"sha256", "Digest=sha256\n", "settings/pbkdf2-sha256-aes-256-cbc.xml.enc",
                         nullptr, nullptr},
        SettingsFileCase{"legacy_md5_aes128",
                         "KeyDerivation=legacy\nDigest=MD5\nCipher=aes-128-cbc\n",
                         "settings/legacy-md5-aes-128-cbc.xml.enc", nullptr, nullptr},
        SettingsFileCase{"iter100000", "Digest=sha256\nIterations=100000\n",
                         "settings/pbkdf2-sha256-iter100000-aes-256-cbc.xml.enc", nullptr, nullptr},
        SettingsFileCase{"unknown_digest", "Digest=sha-256\n",
                         "settings/pbkdf2-sha256-aes-256-cbc.xml.enc", messages::kSettingNotADigest,
                         "sha-256"},
        SettingsFileCase{"iterations_with_legacy", "KeyDerivation=legacy\nIterations=5\n",
                         "good_ascii.xml.enc", messages::kSettingIterationsWithLegacy, "5"}),
    [](const testing::TestParamInfo<SettingsFileCase>& test) {
        return std::string(test.param.name);
    });

// An unreadable file needs a process without root's privileges: as root, the test runs again as
// the unprivileged user.
TEST_F(Window, UnreadableFileShowsCannotOpen)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs POSIX permissions and an unprivileged user";
#else
    if (!testsupport::isUnprivilegedChild()) {
        writeFileBytes(path("locked.xml.enc"), readFileBytes(dataPath("good_ascii.xml.enc")));
        ::chmod(path("locked.xml.enc").c_str(), 0);
    }
    if (testsupport::needsUnprivilegedChild()) {
        testsupport::runCurrentTestUnprivileged({{"NFD_UNREADABLE_FILE", path("locked.xml.enc")}});
        return;
    }
    const std::string locked = testsupport::isUnprivilegedChild()
                                   ? std::getenv("NFD_UNREADABLE_FILE")
                                   : path("locked.xml.enc");
    setFields(locked, kShippedPassword);
    wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectErrorBox(messages::kCannotOpen));
    expectFieldsUnchanged(locked, kShippedPassword);
    EXPECT_FALSE(g_log->messages.empty()) << "the toolkit reports why it could not open the file";
#endif
}

// ---- Decode File: decode and save ----

struct GoodFile {
    const char* name;
    std::string plaintext;
    std::string password;
    std::string saved;  // the bytes expected in the output file
};

void PrintTo(const GoodFile& c, std::ostream* out) { *out << c.name; }

class DecodeAndSave : public Window, public testing::WithParamInterface<GoodFile> {};

TEST_P(DecodeAndSave, SavesUtf8TextUnderTheChosenName)
{
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "no openssl command to make the files";
    const GoodFile& c = GetParam();
    const std::string input = path(std::string(c.name) + ".xml.enc");
    writeFileBytes(input, testsupport::encodeWithOpenssl(c.plaintext, c.password, m_dir.folder()));
    const wxString password = wxString::FromUTF8(c.password.data(), c.password.size());
    setFields(input, password);
    focusOn(m_frame->m_password_ctrl);
    const std::string output = path("chosen.txt");
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), std::string(c.name) + ".xml"),
                                   m_frame, output));
    EXPECT_EQ(readFileBytes(output), c.saved);
    expectFieldsUnchanged(input, password);
    EXPECT_TRUE(g_log->messages.empty());
    expectFocusOn(m_frame->m_password_ctrl);  // the control that had it
}

INSTANTIATE_TEST_SUITE_P(
    DecodeFile, DecodeAndSave,
    testing::Values(
        GoodFile{"ascii", "<a>plain\r\nlines</a>\n", kShippedPassword, "<a>plain\r\nlines</a>\n"},
        GoodFile{"utf8", "Caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5", "p\xc3\xa4ss",
                 "Caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5"},
        GoodFile{"zero_bytes", std::string("a\0b\0\0", 5), "zero", std::string("a\0b\0\0", 5)},
        GoodFile{"empty", "", kShippedPassword, ""},
        GoodFile{"not_text", "caf\xe9\xff", kShippedPassword, "caf\xe9\xff"}),
    [](const testing::TestParamInfo<GoodFile>& test) { return std::string(test.param.name); });

// The plaintext is read as text in the narrow encoding and saved in UTF-8: Windows-1252 text is
// transcoded where that is the encoding (the ANSI code page of a western Windows), and saved as it is
// in a UTF-8 locale, where it is not valid text.
TEST_F(Window, SavedBytesFollowTheNarrowEncoding)
{
    fs::copy_file(dataPath("good_cp1252.txt.enc"), path("good_cp1252.txt.enc"));
    setFields(path("good_cp1252.txt.enc"), kShippedPassword);
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), "good_cp1252.txt"), m_frame,
                                   path("saved.txt")));
#ifdef _WIN32
    EXPECT_EQ(readFileBytes(path("saved.txt")), "caf\xc3\xa9 \xe2\x82\xac na\xc3\xafve\r\n");
#else
    EXPECT_EQ(readFileBytes(path("saved.txt")), "caf\xe9 \x80 na\xefve\r\n");
#endif
}

TEST_F(Window, InitialPasswordDecodesAFileMadeWithIt)
{
    fs::copy_file(dataPath("good_ascii.xml.enc"), path("good_ascii.xml.enc"));
    m_frame->m_path_ctrl->ChangeValue(path("good_ascii.xml.enc"));
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), "good_ascii.xml"), m_frame,
                                   path("good_ascii.xml")));
    EXPECT_EQ(readFileBytes(path("good_ascii.xml")), readFileBytes(dataPath("good_ascii.xml")));
}

TEST_F(Window, CancellingTheSaveDialogCreatesNothing)
{
    fs::copy_file(dataPath("good_ascii.xml.enc"), path("good_ascii.xml.enc"));
    setFields(path("good_ascii.xml.enc"), kShippedPassword);
    focusOn(m_frame->m_path_ctrl);
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectFileDialog(saveDialog(m_dir.folder(), "good_ascii.xml"), m_frame, wxEmptyString));
    EXPECT_EQ(entries(), std::vector<std::string>{"good_ascii.xml.enc"});
    expectFieldsUnchanged(path("good_ascii.xml.enc"), kShippedPassword);
    expectFocusOn(m_frame->m_path_ctrl);
}

TEST_F(Window, SavingOverAnExistingFileReplacesItCompletely)
{
    fs::copy_file(dataPath("good_ascii.xml.enc"), path("good_ascii.xml.enc"));
    writeFileBytes(path("good_ascii.xml"), std::string(5000, 'x'));
    setFields(path("good_ascii.xml.enc"), kShippedPassword);
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), "good_ascii.xml"), m_frame,
                                   path("good_ascii.xml")));
    EXPECT_EQ(readFileBytes(path("good_ascii.xml")), readFileBytes(dataPath("good_ascii.xml")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"good_ascii.xml", "good_ascii.xml.enc"}));
}

// Paths longer than 260 characters (MAX_PATH, beyond which a Windows program must declare itself
// aware of long paths): decoded, and saved over an old file there.
TEST_F(Window, DecodesAndSavesWherePathsAreLongerThan260Characters)
{
    // Removed by name, deepest first: the C runtime of mingw-w64 lists no folder beyond MAX_PATH,
    // so the test folder's own removal could not empty these.
    struct RemovedAtEnd {
        std::vector<std::string> paths;
        ~RemovedAtEnd()
        {
            std::error_code ignored;
            for (auto path = paths.rbegin(); path != paths.rend(); ++path)
                fs::remove(*path, ignored);
        }
    } made;
    std::string deep = m_dir.folder();
    for (int i = 1; deep.size() <= 300; ++i) {
        deep += "/folder" + std::to_string(i) + "_" + std::string(40, 'x');
        fs::create_directory(deep);
        made.paths.push_back(deep);
    }
    const std::string input = deep + "/good_ascii.xml.enc", output = deep + "/good_ascii.xml";
    made.paths.insert(made.paths.end(), {input, output});
    fs::copy_file(dataPath("good_ascii.xml.enc"), input);
    writeFileBytes(output, "old\n");
    setFields(input, kShippedPassword);
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(deep, "good_ascii.xml"), m_frame, output));
    EXPECT_EQ(readFileBytes(output), readFileBytes(dataPath("good_ascii.xml")));
    EXPECT_TRUE(g_log->messages.empty());
}

TEST_F(Window, SavingOverTheEncodedFileItselfWritesTheDecodedText)
{
    fs::copy_file(dataPath("good_ascii.xml.enc"), path("NOTE.XML.ENC"));
    setFields(path("NOTE.XML.ENC"), kShippedPassword);
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), "NOTE.XML.ENC"), m_frame,
                                   path("NOTE.XML.ENC")));
    EXPECT_EQ(readFileBytes(path("NOTE.XML.ENC")), readFileBytes(dataPath("good_ascii.xml")));
}

// The file that was checked must be the file that is decoded: renamed over, cut short or written
// over while the save dialog is open, its box says that it changed, and nothing is saved.
TEST_F(Window, TheInputChangedWhileTheSaveDialogIsOpen)
{
    const std::string encoded = readFileBytes(dataPath("good_ascii.xml.enc"));
    setFields(path("in.xml.enc"), kShippedPassword);
#ifndef _WIN32  // Wine renames nothing over a file that is open, even one shared for deletion
    writeFileBytes(path("in.xml.enc"), encoded);
    writeFileBytes(path("in.xml"), "old");
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), "in.xml"), m_frame, path("in.xml"),
                                   [this] {
                                       writeFileBytes(path("other.enc"),
                                                      "Salted__ another file altogether");
                                       fs::rename(path("other.enc"), path("in.xml.enc"));
                                   }),
                  ExpectErrorBox(messages::kInputChanged));
    EXPECT_EQ(readFileBytes(path("in.xml")), "old");
#endif

    writeFileBytes(path("in.xml.enc"), encoded);
    writeFileBytes(path("in.xml"), "old");
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), "in.xml"), m_frame, path("in.xml"),
                                   [this] { fs::resize_file(path("in.xml.enc"), 40); }),
                  ExpectErrorBox(messages::kInputChanged));
    EXPECT_EQ(readFileBytes(path("in.xml")), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.xml", "in.xml.enc"}));
    expectFocusOn(m_frame->m_path_ctrl);

    // Written over in the middle with its length kept (its last write long ago, so that the change
    // shows however coarse the file system's clock).
    writeFileBytes(path("in.xml.enc"), encoded);
    fs::last_write_time(path("in.xml.enc"),
                        fs::file_time_type::clock::now() - std::chrono::hours(24));
    writeFileBytes(path("in.xml"), "old");
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), "in.xml"), m_frame, path("in.xml"),
                                   [this] {
                                       std::fstream file(path("in.xml.enc"), std::ios::in |
                                                                                 std::ios::out |
                                                                                 std::ios::binary);
                                       file.seekp(20);
                                       file.write("changed", 7);
                                   }),
                  ExpectErrorBox(messages::kInputChanged));
    EXPECT_EQ(readFileBytes(path("in.xml")), "old");
}

TEST_F(Window, AFailedSaveKeepsTheOldFileAndIsReported)
{
    fs::copy_file(dataPath("good_ascii.xml.enc"), path("good_ascii.xml.enc"));
    fs::create_directory(path("out"));
    writeFileBytes(path("out/inside"), "x");
    setFields(path("good_ascii.xml.enc"), kShippedPassword);
    focusOn(m_frame->m_decode_button);
    // The chosen name is taken by a folder: the rename fails.
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectFileDialog(saveDialog(m_dir.folder(), "good_ascii.xml"), m_frame, path("out")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"good_ascii.xml.enc", "out"}));
    EXPECT_EQ(readFileBytes(path("out/inside")), "x");
    EXPECT_FALSE(g_log->messages.empty());
    expectFocusOn(m_frame->m_decode_button);  // no field's fault: the control that had it
}

TEST_F(Window, EnterInEitherFieldDecodes)
{
#ifdef __WXMSW__
    GTEST_SKIP() << "synthesized keys do not reach a window under Wine without a window manager";
#endif
    fs::copy_file(dataPath("good_ascii.xml.enc"), path("good_ascii.xml.enc"));
    setFields(path("good_ascii.xml.enc"), kShippedPassword);
    for (wxTextCtrl* field : {m_frame->m_path_ctrl, m_frame->m_password_ctrl}) {
        m_frame->Raise();
        field->SetFocus();
        yieldFor(std::chrono::milliseconds(100));
        wxTEST_DIALOG(
            {
                wxUIActionSimulator keyboard;
                keyboard.Char(WXK_RETURN);
                yieldFor(std::chrono::milliseconds(300));
            },
            ExpectFileDialog(saveDialog(m_dir.folder(), "good_ascii.xml"), m_frame, wxEmptyString));
    }
}

// ---- Long work: progress, Cancel, input that arrives meanwhile ----

// While a decode or a save runs, looks at the open windows every few milliseconds and whenever an
// event is handled (Windows' timer messages wait while others are queued, so a timer alone may stay
// silent for a whole save): records the progress dialogs it sees, cancels the one with the given
// title, and can press Enter once.
class WorkWatcher : public wxTimer, public wxEventFilter {
public:
    explicit WorkWatcher(wxString cancelTitle = wxString(), bool pressEnter = false)
        : m_cancelTitle(std::move(cancelTitle)), m_pressEnter(pressEnter)
    {
        wxEvtHandler::AddFilter(this);
        Start(10);
    }
    ~WorkWatcher() override
    {
        Stop();
        wxEvtHandler::RemoveFilter(this);
    }

    void Notify() override { look(); }

    int FilterEvent(wxEvent&) override
    {
        if (!m_looking)
            look();
        return Event_Skip;
    }

    void look()
    {
        m_looking = true;
        for (wxWindow* window : wxTopLevelWindows) {
            auto* progress = dynamic_cast<wxGenericProgressDialog*>(window);
            if (progress == nullptr || !progress->IsShown())
                continue;
            if (titles.empty() || titles.back() != progress->GetTitle())
                titles.push_back(progress->GetTitle());
            if (m_pressEnter) {
                // Typed at the main window while it works: dropped, never given to the next dialog.
                m_pressEnter = false;
                wxUIActionSimulator keyboard;
                keyboard.Char(WXK_RETURN);
            }
            measureMargins(*progress);
            auto* cancelButton = dynamic_cast<wxButton*>(progress->FindWindow(wxID_CANCEL));
            cancelFocused =
                cancelFocused || (cancelButton != nullptr && wxWindow::FindFocus() == cancelButton);
            if (progress->GetTitle() == m_cancelTitle && escapeToCancel && cancelFocused &&
                !m_escapePressed) {
                // Escape as the focused button hears it first: the dialog's handling of the key, not
                // the display server's delivery of it, which is other tests' business.
                m_escapePressed = true;
                wxKeyEvent escape(wxEVT_CHAR_HOOK);
                escape.m_keyCode = WXK_ESCAPE;
                escape.SetEventObject(cancelButton);
                cancelButton->GetEventHandler()->ProcessEvent(escape);
            } else if (progress->GetTitle() == m_cancelTitle && !escapeToCancel) {
                wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
                progress->GetEventHandler()->ProcessEvent(cancel);
            }
        }
        m_looking = false;
    }

    // The margin of the progress dialog's first line (the file's name) from the dialog's left edge,
    // and the narrowest margin from either edge of any of its texts, as seen.
    int firstLineMargin = -1;
    int narrowestMargin = std::numeric_limits<int>::max();

    std::vector<wxString> titles;
    // Whether the dialog's Cancel button was seen with the keyboard's focus.
    bool cancelFocused = false;
    // Cancels with the Escape key, once Cancel has the focus, instead of pressing Cancel.
    bool escapeToCancel = false;

private:
    void measureMargins(const wxWindow& progress)
    {
        const int width = progress.GetClientSize().x;
        for (wxWindow* child : progress.GetChildren()) {
            if (dynamic_cast<wxStaticText*>(child) == nullptr || !child->IsShown())
                continue;
            const wxRect text = child->GetRect();
            if (firstLineMargin < 0)
                firstLineMargin = text.GetLeft();
            narrowestMargin =
                std::min({narrowestMargin, text.GetLeft(), width - 1 - text.GetRight()});
        }
    }

    wxString m_cancelTitle;
    bool m_pressEnter;
    bool m_looking = false;
    bool m_escapePressed = false;
};

// Encrypts as `openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1` does (fixed salt), with
// libcrypto itself, for a test program that has no openssl command (Windows).
std::string encodeWithLibcrypto(const std::string& plaintext, const std::string& password)
{
    std::string file = "Salted__12345678";
    unsigned char keyIv[48];
    PKCS5_PBKDF2_HMAC(password.c_str(), -1, reinterpret_cast<const unsigned char*>(file.data()) + 8,
                      8, 10000, EVP_sha1(), sizeof keyIv, keyIv);
    file.resize(16 + plaintext.size() + 16);
    auto* out = reinterpret_cast<unsigned char*>(&file[16]);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    int finished = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keyIv, keyIv + 32);
    EVP_EncryptUpdate(context, out, &written,
                      reinterpret_cast<const unsigned char*>(plaintext.data()),
                      static_cast<int>(plaintext.size()));
    EVP_EncryptFinal_ex(context, out + written, &finished);
    EVP_CIPHER_CTX_free(context);
    file.resize(16 + static_cast<std::size_t>(written + finished));
    return file;
}

// Big enough that a save takes a while even in one pass: long enough for its progress dialog to show
// and be cancelled under Wine too (the window looks every 20 ms).
constexpr std::size_t kBigFileSize = std::size_t{480} << 20;

class LongWork : public Window {
protected:
    void SetUp() override
    {
        Window::SetUp();
        wxSetEnv("NFD_PROGRESS_AFTER_MS", "0");
        makeBigFile(kBigFileSize);
    }
    // A file big enough that reading, decoding and saving each take a while.
    void makeBigFile(std::size_t size)
    {
        m_plaintext = std::string(size, 'x');
        writeFileBytes(path("big.txt.enc"), encodeWithLibcrypto(m_plaintext, kShippedPassword));
        setFields(path("big.txt.enc"), kShippedPassword);
    }
    void TearDown() override
    {
        wxUnsetEnv("NFD_PROGRESS_AFTER_MS");
        Window::TearDown();
    }
    std::string m_plaintext;
};

// The check takes a moment whatever the size, so the save dialog comes at once; the decoding is the
// save, with its progress and Cancel.
TEST_F(LongWork, ProgressShowsWhileSaving)
{
    WorkWatcher watcher;
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectFileDialog(saveDialog(m_dir.folder(), "big.txt"), m_frame, path("big.txt")));
    ASSERT_FALSE(watcher.titles.empty());
    EXPECT_EQ(watcher.titles.back(), window_texts::kSavingTitle);
    EXPECT_TRUE(readFileBytes(path("big.txt")) == m_plaintext);
    EXPECT_TRUE(m_frame->IsEnabled());
}

// Each text of the progress dialog (its times too) keeps the margin of its first line from both
// edges, also with text twice its size (window_progress_text_scale), where the times are wider than
// the bar.
TEST_F(LongWork, ProgressDialogKeepsItsMargins)
{
    WorkWatcher watcher;
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectFileDialog(saveDialog(m_dir.folder(), "big.txt"), m_frame, path("big.txt")));
    ASSERT_FALSE(watcher.titles.empty());
    EXPECT_GT(watcher.firstLineMargin, 0);
    EXPECT_GE(watcher.narrowestMargin, watcher.firstLineMargin);
}

TEST_F(LongWork, CancelWhileSavingKeepsTheOldFileAndLeavesNothing)
{
    writeFileBytes(path("big.txt"), "old content");
    WorkWatcher watcher(window_texts::kSavingTitle);
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectFileDialog(saveDialog(m_dir.folder(), "big.txt"), m_frame, path("big.txt")));
    ASSERT_FALSE(watcher.titles.empty());
    EXPECT_EQ(watcher.titles.back(), window_texts::kSavingTitle);
    EXPECT_EQ(readFileBytes(path("big.txt")), "old content");
    EXPECT_EQ(entries(), (std::vector<std::string>{"big.txt", "big.txt.enc"}));
    EXPECT_TRUE(g_log->messages.empty());
}

// From the keyboard: Cancel has the focus, so Escape cancels; then the control that had the focus
// has it again.
TEST_F(LongWork, EscapeCancelsTheSaveAndTheFocusComesBack)
{
    writeFileBytes(path("big.txt"), "old content");
    focusOn(m_frame->m_password_ctrl);
    WorkWatcher watcher(window_texts::kSavingTitle);
    watcher.escapeToCancel = true;
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectFileDialog(saveDialog(m_dir.folder(), "big.txt"), m_frame, path("big.txt")));
    EXPECT_TRUE(watcher.cancelFocused);
    EXPECT_EQ(readFileBytes(path("big.txt")), "old content");
    expectFocusOn(m_frame->m_password_ctrl);
}

TEST_F(LongWork, EnterPressedDuringTheWorkIsDropped)
{
#ifdef __WXMSW__
    GTEST_SKIP() << "synthesized keys do not reach a window under Wine without a window manager";
#endif
    m_frame->Raise();
    m_frame->m_password_ctrl->SetFocus();
    yieldFor(std::chrono::milliseconds(100));
    WorkWatcher watcher(wxString(), true);
    // Exactly one save dialog: an Enter that reached the window would decode again and open a second.
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectFileDialog(saveDialog(m_dir.folder(), "big.txt"), m_frame, path("big.txt")));
    yieldFor(std::chrono::milliseconds(300));
    EXPECT_EQ(entries(), (std::vector<std::string>{"big.txt", "big.txt.enc"}));
}

TEST_F(Window, AFifoInsteadOfAFileGivesItsMessageWithoutWaiting)
{
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs";
#else
    ::mkfifo(path("pipe.xml.enc").c_str(), 0644);
    setFields(path("pipe.xml.enc"), kShippedPassword);
    wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectErrorBox(messages::kFileMissing));
#endif
}

// In a narrow encoding other than UTF-8 (ISO-8859-1 here, made with localedef for the test), a
// plaintext of several pieces is saved converted to UTF-8.
TEST_F(Window, NonUtf8LocaleRoundTripOfSeveralPieces)
{
#ifdef _WIN32
    GTEST_SKIP()
        << "the narrow encoding is the ANSI code page (see SavedBytesFollowTheNarrowEncoding)";
#else
    if (!testsupport::haveOpensslCommand())
        GTEST_SKIP() << "needs the openssl command";
    const std::string locales = m_dir / "locales";
    fs::create_directory(locales);
    const std::string make = "localedef -i en_US -f ISO-8859-1 " +
                             testsupport::shellQuote(locales + "/en_US.ISO-8859-1") +
                             " > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot make an ISO-8859-1 locale here";
    std::string plaintext;
    for (int line = 0; plaintext.size() < (9u << 20); ++line)
        plaintext += "caf\xe9 na\xefve \xa9 " + std::to_string(line) + "\n";
    std::string utf8;
    for (std::size_t i = 0; i < plaintext.size();) {
        const std::string latin = "caf\xe9 na\xefve \xa9 ";
        const std::size_t end = plaintext.find('\n', i) + 1;
        utf8 += "caf\xc3\xa9 na\xc3\xafve \xc2\xa9 " +
                plaintext.substr(i + latin.size(), end - i - latin.size());
        i = end;
    }
    writeFileBytes(path("latin.txt.enc"),
                   testsupport::encodeWithOpenssl(plaintext, kShippedPassword, m_dir.folder()));
    setFields(path("latin.txt.enc"), kShippedPassword);

    ::setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_CTYPE, "en_US.ISO-8859-1"), nullptr);
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectFileDialog(saveDialog(m_dir.folder(), "latin.txt"), m_frame, path("latin.txt")));
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ::unsetenv("LOCPATH");
    EXPECT_TRUE(readFileBytes(path("latin.txt")) == utf8);
#endif
}

// ---- Wrong passwords that pass the padding check ----

// The question before saving bytes that look like a wrong password's: its caption and text, Yes and
// No with No the default, the warning icon; answered with `answer` (wxID_YES or wxID_NO).
class ExpectRandomBytesQuestion
    : public wxExpectModalBase<wxMessageDialog, ExpectRandomBytesQuestion> {
public:
    explicit ExpectRandomBytesQuestion(int answer) : m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetMessage(), window_texts::kLikelyWrongPasswordQuestion);
        EXPECT_EQ(box->GetCaption(), window_texts::kLikelyWrongPasswordCaption);
        const long style = box->GetMessageDialogStyle();
        EXPECT_EQ(style & (wxYES_NO | wxNO_DEFAULT | wxCANCEL), wxYES_NO | wxNO_DEFAULT);
        EXPECT_EQ(style & wxICON_MASK, wxICON_WARNING);
        return m_answer;
    }

private:
    int m_answer;
};

// No (the default) ends the press as a wrong password does: the error box, no save dialog.
TEST_F(Window, ALuckyWrongPasswordIsAskedAboutAndNoRefusesIt)
{
    for (const auto& [file, password] : testsupport::luckyWrongPasswords()) {
        SCOPED_TRACE(file + " with " + password);
        setFields(dataPath(file), password);
        focusOn(m_frame->m_decode_button);
        wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectRandomBytesQuestion(wxID_NO),
                      ExpectErrorBox(messages::kWrongPassword));
        expectFieldsUnchanged(dataPath(file), password);
        expectFocusOn(m_frame->m_password_ctrl);
    }
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(g_log->messages.empty());
}

TEST_F(Window, YesToTheQuestionGoesOnToSaveTheBytes)
{
    const testsupport::LuckyWrongPassword lucky = testsupport::luckyWrongPasswords().front();
    setFields(dataPath(lucky.file), lucky.password);
    wxTEST_DIALOG(
        press(m_frame->m_decode_button), ExpectRandomBytesQuestion(wxID_YES),
        ExpectFileDialog(saveDialog(wxEmptyString, "good_ascii.xml"), m_frame, path("saved")));
    const DecodeResult decoded = decodeContent(readFileBytes(dataPath(lucky.file)), lucky.password);
    ASSERT_TRUE(decoded.success);
    EXPECT_EQ(readFileBytes(path("saved")),
              decoded.text);  // random bytes are no text: saved as they are
}

// Right passwords: asked about only on random-looking data of no known type with a single padding
// byte (random bytes here: the cost of the question), and then saved on Yes.
struct RightPassword {
    const char* name;
    const char* plaintext;  // encoded in plaintext + ".enc" with the shipped password
    bool asked;
};

void PrintTo(const RightPassword& c, std::ostream* out) { *out << c.name; }

class RightPasswords : public Window, public testing::WithParamInterface<RightPassword> {};

TEST_P(RightPasswords, AreAskedAboutOnlyOnRandomBytesWithOnePaddingByte)
{
    const RightPassword& c = GetParam();
    setFields(dataPath(std::string(c.plaintext) + ".enc"), kShippedPassword);
    const ExpectFileDialog save(saveDialog(wxEmptyString, c.plaintext), m_frame, path("saved"));
    if (c.asked) {
        wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectRandomBytesQuestion(wxID_YES), save);
    } else {
        wxTEST_DIALOG(press(m_frame->m_decode_button), save);
    }
    EXPECT_TRUE(readFileBytes(path("saved")) == readFileBytes(dataPath(c.plaintext)));
}

INSTANTIATE_TEST_SUITE_P(
    WrongPassword, RightPasswords,
    testing::Values(RightPassword{"text", "good_ascii.xml", false},
                    RightPassword{"tar_gz", "sample.tar.gz", false},
                    RightPassword{"zip", "sample.zip", false},
                    RightPassword{"random_one_padding_byte", "random_pad1.bin", true},
                    RightPassword{"random_two_padding_bytes", "random_pad2.bin", false}),
    [](const testing::TestParamInfo<RightPassword>& test) { return std::string(test.param.name); });

// On a text of 15 bytes the window asks about nearly every lucky wrong password (95 in 100 at
// least), and about exactly those that the file's check judges so.
TEST_F(Window, NearlyEveryLuckyWrongPasswordOfAShortTextIsAskedAbout)
{
    const std::vector<testsupport::LuckyWrongPassword> lucky =
        testsupport::luckyWrongPasswordsOfAShortText();
    std::size_t asked = 0;
    for (const testsupport::LuckyWrongPassword& wrong : lucky) {
        SCOPED_TRACE(wrong.password);
        EncodedFile input;
        NoProgress progress;
        ASSERT_TRUE(input
                        .open(wxString::FromUTF8(dataPath(wrong.file)), Streams::refused,
                              wrong.password, progress)
                        .succeeded());
        setFields(dataPath(wrong.file), wrong.password);
        if (input.likelyWrongPassword()) {
            ++asked;
            wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectRandomBytesQuestion(wxID_NO),
                          ExpectErrorBox(messages::kWrongPassword));
        } else {
            wxTEST_DIALOG(press(m_frame->m_decode_button),
                          ExpectFileDialog(saveDialog(wxEmptyString, "short_note.txt"), m_frame,
                                           wxEmptyString));
        }
    }
    EXPECT_GE(asked * 100, lucky.size() * 95) << asked << " of " << lucky.size();
    EXPECT_TRUE(entries().empty());
}

// ---- Files that openssl enc made in other settings ----

// A file of tests/data/settings/, made by openssl enc with the password "Quietude".
std::string settingsFile(const std::string& name) { return dataPath("settings/" + name); }

// The question where the password fits one other setting: its caption, its text naming the
// settings `named`, Yes and No with Yes the default, the question icon, over the window; answered
// with `answer` (wxID_YES or wxID_NO).
class ExpectOtherSettingsQuestion
    : public wxExpectModalBase<wxMessageDialog, ExpectOtherSettingsQuestion> {
public:
    ExpectOtherSettingsQuestion(const wxString& named, int answer, wxWindow* parent)
        : m_message(wxString::Format(window_texts::kOtherSettingsQuestion, named)),
          m_answer(answer), m_parent(parent)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetMessage(), m_message);
        EXPECT_EQ(box->GetCaption(), window_texts::kOtherSettingsCaption);
        const long style = box->GetMessageDialogStyle();
        EXPECT_EQ(style & (wxYES_NO | wxNO_DEFAULT | wxCANCEL), wxYES_NO);
        EXPECT_EQ(style & wxICON_MASK, wxICON_QUESTION);
        EXPECT_EQ(box->GetParent(), m_parent);
        return m_answer;
    }

private:
    wxString m_message;
    int m_answer;
    wxWindow* m_parent;
};

// The words as the user reads them, for the file that openssl enc makes by default with
// `openssl enc -aes-256-cbc -pbkdf2`; Yes goes on to the save dialog, and the control that had the
// keyboard has it again.
TEST_F(Window, AFileInOtherSettingsIsAskedAboutInOpensslsOptionsAndYesSavesIt)
{
    const std::string input = path("notes.xml.enc");
    fs::copy_file(settingsFile("pbkdf2-sha256-aes-256-cbc.xml.enc"), input);
    setFields(input, kShippedPassword);
    focusOn(m_frame->m_decode_button);
    const wxString words =
        "The password fits this file as openssl enc makes it with other settings: -md sha256 "
        "(openssl enc -aes-256-cbc -pbkdf2 -md sha256).\n\nDecode it with these settings?";
    EXPECT_EQ(wxString::Format(window_texts::kOtherSettingsQuestion,
                               "-md sha256 (openssl enc -aes-256-cbc -pbkdf2 -md sha256)"),
              words);
    EXPECT_STREQ(window_texts::kOtherSettingsCaption, "Password fits other settings");
    wxTEST_DIALOG(
        press(m_frame->m_decode_button),
        ExpectOtherSettingsQuestion("-md sha256 (openssl enc -aes-256-cbc -pbkdf2 -md sha256)",
                                    wxID_YES, m_frame),
        ExpectFileDialog(saveDialog(m_dir.folder(), "notes.xml"), m_frame, path("notes.xml")));
    EXPECT_TRUE(readFileBytes(path("notes.xml")) == readFileBytes(dataPath("good_ascii.xml")));
    expectFieldsUnchanged(input, kShippedPassword);
    EXPECT_TRUE(g_log->messages.empty());
    expectFocusOn(m_frame->m_decode_button);
}

// No ends the press as a wrong password does, without a second box: nothing saved, the password
// field has the keyboard.
TEST_F(Window, NoToTheOtherSettingsReturnsToThePasswordField)
{
    const std::string input = path("notes.xml.enc");
    fs::copy_file(settingsFile("legacy-md5-aes-128-cbc.xml.enc"), input);
    setFields(input, kShippedPassword);
    focusOn(m_frame->m_decode_button);
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectOtherSettingsQuestion(
                      "-aes-128-cbc, without -pbkdf2, -md md5 (openssl enc -aes-128-cbc -md md5)",
                      wxID_NO, m_frame));
    EXPECT_EQ(entries(), std::vector<std::string>{"notes.xml.enc"});
    expectFieldsUnchanged(input, kShippedPassword);
    EXPECT_TRUE(g_log->messages.empty());
    expectFocusOn(m_frame->m_password_ctrl);
}

// Where no other setting fits, "Wrong password." stays as it is: a wrong password on files in
// other settings, and an iteration count other than openssl enc's own (given, never found).
TEST_F(Window, WhereNoOtherSettingFitsTheWrongPasswordBoxStays)
{
    const std::vector<std::pair<std::string, wxString>> refused = {
        {"pbkdf2-sha256-aes-256-cbc.xml.enc", "Quietude-not"},
        {"legacy-md5-aes-128-cbc.xml.enc", "quietude"},
        {"pbkdf2-sha256-iter100000-aes-256-cbc.xml.enc", kShippedPassword},
        {"pbkdf2-sha1-iter100000-aes-256-cbc.xml.enc", kShippedPassword}};
    for (const auto& [file, password] : refused) {
        SCOPED_TRACE(file + " with " + password.ToStdString());
        setFields(settingsFile(file), password);
        focusOn(m_frame->m_decode_button);
        wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectErrorBox(messages::kWrongPassword));
        expectFieldsUnchanged(settingsFile(file), password);
        expectFocusOn(m_frame->m_password_ctrl);
    }
    EXPECT_TRUE(entries().empty());
}

// Every file of tests/data/settings/ through the window with the password "Quietude": asked about
// where it is in other settings (`named`, else nullptr) and answered Yes, then saved byte for byte
// as its plaintext; or refused with `refusal`.
struct SettingsFixture {
    const char* file;
    const char* plaintext;  // of tests/data
    const char* named;
    const char* refusal;
};

void PrintTo(const SettingsFixture& c, std::ostream* out) { *out << c.file; }

class FilesInOtherSettings : public Window, public testing::WithParamInterface<SettingsFixture> {};

TEST_P(FilesInOtherSettings, AreAskedAboutAndSavedByteForByte)
{
    const SettingsFixture& c = GetParam();
    const std::string file = c.file;
    fs::copy_file(settingsFile(file), path(file));
    setFields(path(file), kShippedPassword);
    if (c.refusal != nullptr) {
        wxTEST_DIALOG(press(m_frame->m_decode_button), ExpectErrorBox(c.refusal));
        EXPECT_EQ(entries(), std::vector<std::string>{file});
        return;
    }
    const ExpectFileDialog save(saveDialog(m_dir.folder(), file.substr(0, file.size() - 4)),
                                m_frame, path("saved"));
    if (c.named != nullptr) {
        wxTEST_DIALOG(press(m_frame->m_decode_button),
                      ExpectOtherSettingsQuestion(c.named, wxID_YES, m_frame), save);
    } else {
        wxTEST_DIALOG(press(m_frame->m_decode_button), save);
    }
    EXPECT_TRUE(readFileBytes(path("saved")) == readFileBytes(dataPath(c.plaintext)));
    EXPECT_TRUE(g_log->messages.empty());
}

const SettingsFixture kSettingsFixtures[] = {
    {"pbkdf2-sha1-aes-256-cbc.xml.enc", "good_ascii.xml", nullptr, nullptr},
    {"pbkdf2-sha1-aes-192-cbc.xml.enc", "good_ascii.xml",
     "-aes-192-cbc (openssl enc -aes-192-cbc -pbkdf2 -md sha1)", nullptr},
    {"pbkdf2-sha1-aes-128-cbc.xml.enc", "good_ascii.xml",
     "-aes-128-cbc (openssl enc -aes-128-cbc -pbkdf2 -md sha1)", nullptr},
    {"pbkdf2-sha256-aes-256-cbc.xml.enc", "good_ascii.xml",
     "-md sha256 (openssl enc -aes-256-cbc -pbkdf2 -md sha256)", nullptr},
    {"pbkdf2-sha256-aes-192-cbc.xml.enc", "good_ascii.xml",
     "-aes-192-cbc, -md sha256 (openssl enc -aes-192-cbc -pbkdf2 -md sha256)", nullptr},
    {"pbkdf2-sha256-aes-128-cbc.xml.enc", "good_ascii.xml",
     "-aes-128-cbc, -md sha256 (openssl enc -aes-128-cbc -pbkdf2 -md sha256)", nullptr},
    {"pbkdf2-sha512-aes-256-cbc.xml.enc", "good_ascii.xml",
     "-md sha512 (openssl enc -aes-256-cbc -pbkdf2 -md sha512)", nullptr},
    {"pbkdf2-sha512-aes-192-cbc.xml.enc", "good_ascii.xml",
     "-aes-192-cbc, -md sha512 (openssl enc -aes-192-cbc -pbkdf2 -md sha512)", nullptr},
    {"pbkdf2-sha512-aes-128-cbc.xml.enc", "good_ascii.xml",
     "-aes-128-cbc, -md sha512 (openssl enc -aes-128-cbc -pbkdf2 -md sha512)", nullptr},
    {"legacy-sha1-aes-256-cbc.xml.enc", "good_ascii.xml",
     "without -pbkdf2 (openssl enc -aes-256-cbc -md sha1)", nullptr},
    {"legacy-sha1-aes-192-cbc.xml.enc", "good_ascii.xml",
     "-aes-192-cbc, without -pbkdf2 (openssl enc -aes-192-cbc -md sha1)", nullptr},
    {"legacy-sha1-aes-128-cbc.xml.enc", "good_ascii.xml",
     "-aes-128-cbc, without -pbkdf2 (openssl enc -aes-128-cbc -md sha1)", nullptr},
    {"legacy-sha256-aes-256-cbc.xml.enc", "good_ascii.xml",
     "without -pbkdf2, -md sha256 (openssl enc -aes-256-cbc -md sha256)", nullptr},
    {"legacy-sha256-aes-192-cbc.xml.enc", "good_ascii.xml",
     "-aes-192-cbc, without -pbkdf2, -md sha256 (openssl enc -aes-192-cbc -md sha256)", nullptr},
    {"legacy-sha256-aes-128-cbc.xml.enc", "good_ascii.xml",
     "-aes-128-cbc, without -pbkdf2, -md sha256 (openssl enc -aes-128-cbc -md sha256)", nullptr},
    {"legacy-md5-aes-256-cbc.xml.enc", "good_ascii.xml",
     "without -pbkdf2, -md md5 (openssl enc -aes-256-cbc -md md5)", nullptr},
    {"legacy-md5-aes-192-cbc.xml.enc", "good_ascii.xml",
     "-aes-192-cbc, without -pbkdf2, -md md5 (openssl enc -aes-192-cbc -md md5)", nullptr},
    {"legacy-md5-aes-128-cbc.xml.enc", "good_ascii.xml",
     "-aes-128-cbc, without -pbkdf2, -md md5 (openssl enc -aes-128-cbc -md md5)", nullptr},
    // Other iteration counts are never searched for: the window cannot name them.
    {"pbkdf2-sha1-iter100000-aes-256-cbc.xml.enc", nullptr, nullptr, messages::kWrongPassword},
    {"pbkdf2-sha256-iter100000-aes-256-cbc.xml.enc", nullptr, nullptr, messages::kWrongPassword},
    {"pbkdf2-sha256-aes-256-cbc.tar.gz.enc", "sample.tar.gz",
     "-md sha256 (openssl enc -aes-256-cbc -pbkdf2 -md sha256)", nullptr},
    {"empty-pbkdf2-sha256-aes-256-cbc.txt.enc", "good_empty.txt",
     "-md sha256 (openssl enc -aes-256-cbc -pbkdf2 -md sha256)", nullptr},
    {"empty-legacy-md5-aes-128-cbc.txt.enc", "good_empty.txt",
     "-aes-128-cbc, without -pbkdf2, -md md5 (openssl enc -aes-128-cbc -md md5)", nullptr},
    // Base64 armour (openssl enc -a, and -a -A), read as the binary form.
    {"armour-lines-lf.xml.enc", "good_ascii.xml", nullptr, nullptr},
    {"armour-lines-crlf.xml.enc", "good_ascii.xml", nullptr, nullptr},
    {"armour-lines-bare.xml.enc", "good_ascii.xml", nullptr, nullptr},
    {"armour-oneline-lf.xml.enc", "good_ascii.xml", nullptr, nullptr},
    {"armour-oneline-crlf.xml.enc", "good_ascii.xml", nullptr, nullptr},
    {"armour-oneline-bare.xml.enc", "good_ascii.xml", nullptr, nullptr},
    {"armour-empty.txt.enc", "good_empty.txt", nullptr, nullptr},
    {"armour-pbkdf2-sha256-aes-256-cbc.xml.enc", "good_ascii.xml",
     "-md sha256 (openssl enc -aes-256-cbc -pbkdf2 -md sha256)", nullptr},
    // A character that base64 has not: damaged, as a damaged binary file is.
    {"armour-damaged.xml.enc", nullptr, nullptr, messages::kWrongPassword},
};

std::string testNameOf(const char* file)
{
    std::string name = file;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Settings, FilesInOtherSettings, testing::ValuesIn(kSettingsFixtures),
                         [](const testing::TestParamInfo<SettingsFixture>& test) {
                             return testNameOf(test.param.file);
                         });

// A file added to tests/data/settings/ is tried through the window too.
TEST(FilesInOtherSettingsTable, HoldsEveryFileOfTheFolder)
{
    std::vector<std::string> inFolder;
    for (const auto& entry : fs::directory_iterator(dataPath("settings")))
        if (entry.path().extension() == ".enc")
            inFolder.push_back(entry.path().filename().string());
    std::vector<std::string> inTable;
    for (const SettingsFixture& fixture : kSettingsFixtures)
        inTable.emplace_back(fixture.file);
    std::sort(inFolder.begin(), inFolder.end());
    std::sort(inTable.begin(), inTable.end());
    EXPECT_EQ(inTable, inFolder);
}

// ---- What is saved: text converted, bytes that are no text as they are ----

// The narrow encoding made a western one other than UTF-8 for the test: ISO-8859-1, compiled with
// localedef once (C.UTF-8 again after each test). On Windows the ANSI code page of the tests is
// Windows-1252 already; both read the bytes these tests use alike.
class LegacyEncoding : public Window {
protected:
    void SetUp() override
    {
        Window::SetUp();
#ifndef _WIN32
        static const testsupport::TempDir locales("nfd-window-locales-");
        static const std::string latin1 =
            testsupport::compileLocale(locales.folder(), "en_US", "ISO-8859-1");
        if (latin1.empty())
            GTEST_SKIP() << "localedef cannot make en_US.ISO-8859-1 here";
        m_encoding.emplace(latin1);
        if (!m_encoding->ok())
            GTEST_SKIP() << "setlocale refuses " << latin1;
#endif
    }

    // Decodes `plaintext`, encoded with `madeWith`, with the password typed as `typed`, into
    // path("saved"); what was saved.
    std::string decodeAndSave(const std::string& plaintext,
                              const std::string& madeWith = kShippedPassword,
                              const wxString& typed = kShippedPassword)
    {
        writeFileBytes(path("in.bin.enc"), encodeWithLibcrypto(plaintext, madeWith));
        setFields(path("in.bin.enc"), typed);
        wxTEST_DIALOG(
            press(m_frame->m_decode_button),
            ExpectFileDialog(saveDialog(m_dir.folder(), "in.bin"), m_frame, path("saved")));
        return readFileBytes(path("saved"));
    }

#ifndef _WIN32
    std::optional<testsupport::CharacterSet> m_encoding;
#endif
};

struct SavedContent {
    const char* name;
    std::string plaintext;
    std::string saved;
};

void PrintTo(const SavedContent& c, std::ostream* out) { *out << c.name; }

class SavedContents : public LegacyEncoding, public testing::WithParamInterface<SavedContent> {};

TEST_P(SavedContents, AreTextConvertedAndBytesAsTheyAre)
{
    const SavedContent& c = GetParam();
    EXPECT_TRUE(decodeAndSave(c.plaintext) == c.saved);
    EXPECT_TRUE(g_log->messages.empty());
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Several pieces of Latin-1 text (converted as they come), then a byte that no text holds.
const std::string kLatin1ThenZeroByte = repeated("caf\xe9 na\xefve\n", 100000) + '\0';
// Several pieces of UTF-8, then a byte that is no UTF-8: the whole text is Latin-1 after all.
const std::string kUtf8ThenLatin1 = repeated("caf\xc3\xa9\n", 100000) + "\xe9\n";

std::vector<SavedContent> savedContents()
{
    std::vector<SavedContent> contents = {
        // Files of a known type, and bytes that text never holds, are no text.
        {"zip", readFileBytes(dataPath("sample.zip")), readFileBytes(dataPath("sample.zip"))},
        {"png", readFileBytes(resourcePath("logo.png")), readFileBytes(resourcePath("logo.png"))},
        {"latin1_then_a_zero_byte", kLatin1ThenZeroByte, kLatin1ThenZeroByte},
        // UTF-8 is what the saved text is meant to be already: never encoded twice.
        {"utf8_xml", "<note>caf\xc3\xa9</note>\n", "<note>caf\xc3\xa9</note>\n"},
        // Text in the narrow encoding is converted, also where it started as UTF-8.
        {"windows1252_xml", "<note>caf\xe9</note>\n", "<note>caf\xc3\xa9</note>\n"},
        {"utf8_then_latin1", kUtf8ThenLatin1,
         repeated("caf\xc3\x83\xc2\xa9\n", 100000) + "\xc3\xa9\n"},
    };
    // And files of types whose data looks random, saved with the right password without a question.
    for (const testsupport::TypedFile& file : testsupport::filesOfKnownTypes())
        contents.push_back({file.name, file.bytes, file.bytes});
    return contents;
}

INSTANTIATE_TEST_SUITE_P(Save, SavedContents, testing::ValuesIn(savedContents()),
                         [](const testing::TestParamInfo<SavedContent>& test) {
                             return std::string(test.param.name);
                         });

// The same bytes in every narrow encoding: XML read as its declaration says and saved in UTF-8,
// declared so; ASCII and UTF-8 text as they are, also where Shift_JIS reads the backslash and the
// tilde as other characters. Under C.UTF-8, ISO-8859-1 and Shift_JIS (compiled with localedef);
// on Windows in the ANSI code page: 1252, and 932 (Shift_JIS) in a run of its own.
TEST_F(Window, XmlIsSavedAsDeclaredAndUtf8AsItIsInEveryNarrowEncoding)
{
    const std::string cp1252 = "\n<note>Caf\xe9 \x93q\x94 \x80</note>\n";
    const std::string cp1252InUtf8 =
        "\n<note>Caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac</note>\n";
    const SavedContent contents[] = {
        {"declared windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + cp1252,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + cp1252InUtf8},
        {"declared ISO-8859-1, single quotes",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xe9</a>",
         "<?xml version='1.0' encoding='UTF-8'?><a>caf\xc3\xa9</a>"},
        // 日本 and ソ (whose second byte is 0x5C).
        {"declared Shift_JIS",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x93\xfa\x96\x7b\x83\x5c</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xe6\x97\xa5\xe6\x9c\xac\xe3\x82\xbd</a>"},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xc3\xa9</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xc3\xa9</a>"},
        {"UTF-8 after a backslash", "C:\\Users\\me caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n",
         "C:\\Users\\me caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n"},
        {"ASCII", "C:\\Users\\me\\~notes.txt\n", "C:\\Users\\me\\~notes.txt\n"},
    };
#ifdef _WIN32
    // Run under code page 932 too (tests/windows/code_page_test.sh), which says so.
    const char* const expected = std::getenv("NFD_TEST_CODE_PAGE");
    if (expected != nullptr) {
        ASSERT_EQ(std::to_string(GetACP()), expected)
            << "the ANSI code page is not the one asked for";
    }
    const std::vector<std::string> encodings = {"code page " + std::to_string(GetACP())};
#else
    static const testsupport::TempDir locales("nfd-window-locales-");
    std::vector<std::string> encodings = {"C.UTF-8"};
    for (const auto& [source, charset] :
         {std::pair<std::string, std::string>{"en_US", "ISO-8859-1"}, {"ja_JP", "SHIFT_JIS"}}) {
        // Without the warning about SHIFT_JIS's 0x5C and 0x7E, localedef makes the locale but fails.
        const std::string make = "localedef --no-warnings=ascii -i " + source + " -f " + charset +
                                 " " + testsupport::shellQuote(locales / (source + "." + charset)) +
                                 " > /dev/null 2>&1";
        if (std::system(make.c_str()) == 0)
            encodings.push_back(source + "." + charset);
    }
    const char* const others = std::getenv("LOCPATH");
    const std::optional<std::string> before =
        others ? std::optional<std::string>(others) : std::nullopt;
    ::setenv("LOCPATH", (locales.folder() + (before ? ":" + *before : std::string())).c_str(), 1);
#endif
    for (const std::string& encoding : encodings) {
        SCOPED_TRACE(encoding);
#ifndef _WIN32
        const testsupport::CharacterSet narrow(encoding);
        ASSERT_TRUE(narrow.ok());
#endif
        for (const SavedContent& c : contents) {
            SCOPED_TRACE(c.name);
            writeFileBytes(path("in.xml.enc"), encodeWithLibcrypto(c.plaintext, kShippedPassword));
            setFields(path("in.xml.enc"), kShippedPassword);
            wxTEST_DIALOG(
                press(m_frame->m_decode_button),
                ExpectFileDialog(saveDialog(m_dir.folder(), "in.xml"), m_frame, path("saved")));
            EXPECT_TRUE(readFileBytes(path("saved")) == c.saved)
                << testing::PrintToString(readFileBytes(path("saved")));
        }
    }
#ifndef _WIN32
    if (before)
        ::setenv("LOCPATH", before->c_str(), 1);
    else
        ::unsetenv("LOCPATH");
#endif
    EXPECT_TRUE(g_log->messages.empty());
}

// A password typed on another system than the one the file was made on: "K\u00e4se" in UTF-8, as
// `openssl enc` takes it on Linux, typed where the narrow encoding is Latin-1 (or Windows-1252).
TEST_F(LegacyEncoding, APasswordMadeInUtf8DecodesWhereItIsTypedInLatin1)
{
    EXPECT_EQ(decodeAndSave("made on Linux\n", "K\xc3\xa4se", wxString::FromUTF8("K\xc3\xa4se")),
              "made on Linux\n");
}

#ifndef _WIN32
// And the other way: made on a western Windows ("K\xe4se" in Windows-1252), typed under UTF-8.
TEST_F(Window, APasswordMadeInWindows1252DecodesWhereItIsTypedInUtf8)
{
    writeFileBytes(path("in.txt.enc"), encodeWithLibcrypto("made on Windows\n", "K\xe4se"));
    setFields(path("in.txt.enc"), wxString::FromUTF8("K\xc3\xa4se"));
    wxTEST_DIALOG(press(m_frame->m_decode_button),
                  ExpectFileDialog(saveDialog(m_dir.folder(), "in.txt"), m_frame, path("saved")));
    EXPECT_EQ(readFileBytes(path("saved")), "made on Windows\n");
}
#endif

// ---- Select File ----

TEST_F(Window, SelectFileCancelledKeepsThePathAndChosenReplacesIt)
{
    writeFileBytes(path("any.txt"), "x");
    m_frame->m_path_ctrl->ChangeValue("typed/path.xml.enc");
    focusOn(m_frame->m_select_button);
    wxTEST_DIALOG(press(m_frame->m_select_button),
                  ExpectFileDialog(openDialog(), m_frame, wxEmptyString));
    expectFieldsUnchanged("typed/path.xml.enc", kShippedPassword);
    expectFocusOn(m_frame->m_select_button);

    for (int round = 0; round < 2; ++round) {
        wxTEST_DIALOG(press(m_frame->m_select_button),
                      ExpectFileDialog(openDialog(), m_frame, path("any.txt")));
        expectFieldsUnchanged(path("any.txt"), kShippedPassword);
        EXPECT_EQ(m_frame->m_path_ctrl->GetInsertionPoint(),
                  m_frame->m_path_ctrl->GetLastPosition());
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"any.txt"});  // nothing decoded
}

// ---- Drops ----

struct Drop {
    const char* name;
    std::vector<const char*> files;  // relative to the test folder
    bool takesPath;
};

void PrintTo(const Drop& c, std::ostream* out) { *out << c.name; }

class Drops : public Window, public testing::WithParamInterface<Drop> {
protected:
    wxArrayString dropped()
    {
        writeFileBytes(path("a.xml.enc"), "a");
        writeFileBytes(path("b.txt"), "b");
        fs::create_directory(path("folder"));
        wxArrayString files;
        for (const char* name : GetParam().files)
            files.push_back(path(name));
        return files;
    }
    void expectResult(const wxArrayString& files)
    {
        expectFieldsUnchanged(GetParam().takesPath ? files[0] : wxString("typed"),
                              kShippedPassword);
    }
};

TEST_P(Drops, OnTheWindow)
{
    const wxArrayString files = dropped();
    m_frame->m_path_ctrl->ChangeValue("typed");
    GTestModalHook noDialogExpected;
    wxString* paths = new wxString[files.size()];
    std::copy(files.begin(), files.end(), paths);
    wxDropFilesEvent event(wxEVT_DROP_FILES, static_cast<int>(files.size()), paths);
    event.SetEventObject(m_frame);
    m_frame->ProcessWindowEvent(event);
    expectResult(files);
}

TEST_P(Drops, OnEitherTextField)
{
#ifndef __WXGTK__
    GTEST_SKIP() << "only GTK keeps drops on a text field from the frame";
#endif
    const wxArrayString files = dropped();
    for (wxTextCtrl* field : {m_frame->m_path_ctrl, m_frame->m_password_ctrl}) {
        m_frame->m_path_ctrl->ChangeValue("typed");
        auto* target = dynamic_cast<wxFileDropTarget*>(field->GetDropTarget());
        ASSERT_NE(target, nullptr);
        GTestModalHook noDialogExpected;
        target->OnDropFiles(10, 10, files);
        expectResult(files);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, Drops,
                         testing::Values(Drop{"one_encoded_file", {"a.xml.enc"}, true},
                                         Drop{"one_file_of_any_name", {"b.txt"}, true},
                                         Drop{"two_files", {"a.xml.enc", "b.txt"}, false},
                                         Drop{"a_folder", {"folder"}, false},
                                         Drop{"a_missing_path", {"gone.xml.enc"}, false},
                                         Drop{"nothing", {}, false}),
                         [](const testing::TestParamInfo<Drop>& test) {
                             return std::string(test.param.name);
                         });

// ---- The test program ----

class TestApp : public wxApp {
public:
    bool OnInit() override
    {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        wxInitAllImageHandlers();
        g_log = new RecordingLog;
        delete wxLog::SetActiveTarget(g_log);
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                              const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "assertion " << cond << " " << msg << " in " << func << " at " << file
                          << ":" << line;
        });
        return true;
    }
    int OnRun() override { return RUN_ALL_TESTS(); }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
#ifndef _WIN32
    testsupport::useTemporaryUserFolders();
#endif
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();  // listing needs no display
    return wxEntry(argc, argv);
}
