#include "window/desktop.h"

#include <wx/buffer.h>
#include <wx/colour.h>
#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/settings.h>
#include <wx/string.h>
#include <wx/toplevel.h>

#include <wx/msw/registry.h>
#include <wx/msw/wrapwin.h>

// Every size of the icon group, so that the toolkit gives the title bar and the task bar the image
// that fits the window's DPI rather than one size scaled. No module handle: the resources are
// linked into the program itself.
void setProgramIcon(wxTopLevelWindow& window)
{
    window.SetIcons(wxIconBundle("NORVALENT_ICON", nullptr));
}

// A wxFrame keeps the application workspace's grey (the colour behind an editor's documents);
// dialogs, and the message boxes over this window, have the face colour.
void useDialogBackground(wxTopLevelWindow& window)
{
    window.SetOwnBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    window.Refresh();
}

namespace {

// Alt and a label's letter: the dialog manager asks the window to put the keyboard on the label
// and then on the next control (WM_NEXTDLGCTL), which only a dialog's own window procedure does.
// Done here as it does it, for the windows that are not dialogs; a field's text is selected, as
// when Tab reaches it.
bool moveFocusAsDialogsDo(wxWindowMSW* window, WXUINT, WXWPARAM wParam, WXLPARAM lParam)
{
    if (!window->IsTopLevel() || wxDynamicCast(window, wxDialog) != nullptr)
        return false;
    const HWND container = static_cast<HWND>(window->GetHandle());
    const HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                            : GetNextDlgTabItem(container, GetFocus(), wParam != 0);
    if (target == nullptr)
        return true;
    if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(target, EM_SETSEL, 0, -1);
    SetFocus(target);
    return true;
}

}  // namespace

// wxMSW passes the keys to the dialog manager (IsDialogMessage) and to the window's navigation
// only for a window with WS_EX_CONTROLPARENT, which it gives child windows with wxTAB_TRAVERSAL but
// never a top-level one. The dialog manager then also presses a button on Alt and its letter.
void moveFocusWithTheKeyboard(wxTopLevelWindow& window)
{
    static const bool handled =
        wxWindow::MSWRegisterMessageHandler(WM_NEXTDLGCTL, moveFocusAsDialogsDo);
    (void)handled;
    const HWND handle = static_cast<HWND>(window.GetHandle());
    SetWindowLongPtrW(handle, GWL_EXSTYLE,
                      GetWindowLongPtrW(handle, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
}

// Windows delivers files dropped on a child control to the frame that accepts drops: nothing to do.
void forwardFileDrops(wxTextCtrl*, wxWindow*) {}

// Windows' display does not go away under a running program: a session that ends closes its windows,
// which the window's own handlers see.
void finishWorkWhenTheDisplayIsLost(void (*)()) {}

// Windows 10 and later: Settings, Accessibility, Text size, kept as a percentage (100 to 225).
double textScale(const wxWindow&)
{
    wxRegKey key(wxRegKey::HKCU, "Software\\Microsoft\\Accessibility");
    long percent = 100;
    if (!key.Exists() || !key.HasValue("TextScaleFactor") ||
        !key.QueryValue("TextScaleFactor", &percent))
        return 1.0;
    return percent >= 100 && percent <= 500 ? static_cast<double>(percent) / 100.0 : 1.0;
}

// Windows draws the focus itself, and hides a field's selection while the field has no focus.
void showFocusClearly() {}
