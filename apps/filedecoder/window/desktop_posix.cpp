#include "window/desktop.h"

#include "norvalent_ico.h"

#include <wx/dnd.h>
#include <wx/iconbndl.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <algorithm>

void setProgramIcon(wxTopLevelWindow& window)
{
    wxMemoryInputStream stream(norvalent_ico, norvalent_ico_size);
    window.SetIcons(wxIconBundle(stream, wxBITMAP_TYPE_ICO));
}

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

namespace {

void (*g_finish)() = nullptr;
XIOErrorHandler g_toolkitHandler = nullptr;

// Xlib calls this first when the connection breaks; the toolkit's handler then ends the program.
extern "C" int finishAndPassOn(Display* display)
{
    g_finish();
    return g_toolkitHandler != nullptr ? g_toolkitHandler(display) : 0;
}

}  // namespace

void finishWorkWhenTheDisplayIsLost(void (*finish)())
{
    g_finish = finish;
    g_toolkitHandler = XSetIOErrorHandler(finishAndPassOn);
}

// GTK scales its text by the screen's resolution for fonts (Xft.dpi, which the desktop's text
// size setting changes, and GDK_DPI_SCALE), 96 dots per inch being the usual size.
double textScale(const wxWindow& window)
{
    const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(window.GetHandle()));
    return resolution > 0 ? resolution / 96.0 : 1.0;
}

// GTK's frames are drawn in the theme's window colour, as its dialogs are.
void useDialogBackground(wxTopLevelWindow&) {}

// GTK moves the focus on Tab and on a mnemonic in every window.
void moveFocusWithTheKeyboard(wxTopLevelWindow&) {}

namespace {

// The ring is the theme's own selected colour taken halfway towards its text colour: that stands
// out by 4.4:1 or more from the light and the dark backgrounds of Adwaita, Adwaita:dark,
// HighContrast and HighContrastInverse (their blue alone is 1.6:1 on Adwaita's dark grey). On a
// button it is two pixels thick inside the border, where the theme draws a faint dotted one; on a
// field it is the border and two pixels within it (HighContrast's border is dark already, so those
// two are the change a user sees). Outlines and shadows take no room: no size changes. A window
// that is not the active one (`:backdrop`) keeps the theme's look: its focus is not where keys go.
// GTK keeps a field's selection when the focus leaves, drawn as strongly as in the focused field;
// without the focus it is drawn faint, under the field's own text colour.
constexpr char kFocusStyle[] = R"css(
@define-color nfd_focus_ring mix(@theme_selected_bg_color, @theme_fg_color, 0.5);
button:focus:not(:backdrop) {
    outline-color: @nfd_focus_ring;
    outline-style: solid;
    outline-width: 2px;
    outline-offset: -4px;
    -gtk-outline-radius: 3px;
}
entry:focus:not(:backdrop) {
    border-color: @nfd_focus_ring;
    box-shadow: inset 0 0 0 2px @nfd_focus_ring;
}
entry:not(:focus) selection {
    background-color: alpha(@theme_selected_bg_color, 0.3);
    color: inherit;
}
)css";

}  // namespace

void showFocusClearly()
{
    static const bool shown = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, kFocusStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                                  GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
        return true;
    }();
    static_cast<void>(shown);
}
