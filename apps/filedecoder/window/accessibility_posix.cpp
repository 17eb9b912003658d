#include "accessibility.h"

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <iterator>
#include <sstream>
#include <string>

namespace {

constexpr char kSelectOnFocus[] = "gtk-entry-select-on-focus";
constexpr char kAnnouncing[] = "nfd-announcing";

// The label's text without the " :" that only separates it from the field on screen.
wxString nameFromLabel(const wxStaticText& label)
{
    wxString name = label.GetLabelText();
    name.EndsWith(" :", &name);
    return name;
}

AtkObject* accessibleOf(const wxWindow& window) { return gtk_widget_get_accessible(window.GetHandle()); }

bool selectsOnFocus(GtkWidget* widget)
{
    gboolean selects = FALSE;
    g_object_get(gtk_widget_get_settings(widget), kSelectOnFocus, &selects, nullptr);
    return selects != FALSE;
}

bool isClick(const GdkEvent* event)
{
    return event != nullptr && (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE);
}

// How long after taking the focus an entry selects its text: time for the screen reader to hear
// of the focus and ask about the field, which it does at once.
constexpr guint kSelectionDelayMs = 150;

// An entry whose text is to be selected, and the text that it had when it took the focus.
struct PendingSelection {
    GtkWidget* entry;
    std::string text;
};

void dropPendingSelection(gpointer pending)
{
    auto* selection = static_cast<PendingSelection*>(pending);
    g_object_unref(selection->entry);
    delete selection;
}

// While the entry is still its window's focus (the window may not be active yet, when a dialog has
// just closed) and nothing has been typed into it meanwhile.
gboolean selectWholeText(gpointer pending)
{
    const auto* selection = static_cast<const PendingSelection*>(pending);
    GtkWidget* entry = selection->entry;
    if (gtk_widget_is_focus(entry) && selection->text == gtk_entry_get_text(GTK_ENTRY(entry)))
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    return G_SOURCE_REMOVE;
}

// GTK selects an entry's text inside its grab of the focus, between the two focus events that it
// gives assistive technology (one at once, one when idle). Orca drops the first as a duplicate of
// the second, hears the selection in between, and takes the field for the focus from it, saying
// only "8 black circle characters selected". So the entry takes the focus without selecting, and
// selects its text a moment later, once the screen reader has presented the field. (The idle
// time of the toolkit comes too late: a screen reader's questions keep the loop busy for a while.)
void grabFocusWithoutSelecting(GtkWidget* entry, gpointer)
{
    GdkEvent* event = gtk_get_current_event();
    const bool click = isClick(event);
    if (event != nullptr)
        gdk_event_free(event);
    if (click || gtk_widget_has_focus(entry) || !selectsOnFocus(entry))
        return;
    g_object_set(gtk_widget_get_settings(entry), kSelectOnFocus, FALSE, nullptr);
    auto* pending = new PendingSelection{GTK_WIDGET(g_object_ref(entry)), gtk_entry_get_text(GTK_ENTRY(entry))};
    g_timeout_add_full(G_PRIORITY_DEFAULT, kSelectionDelayMs, selectWholeText, pending, dropPendingSelection);
}

void restoreSelectOnFocus(GtkWidget* entry, gpointer)
{
    gtk_settings_reset_property(gtk_widget_get_settings(entry), kSelectOnFocus);
}

// What was announced is news only while its control keeps the focus: afterwards the control is
// described as before (empty).
gboolean forgetAnnouncement(GtkWidget* widget, GdkEvent*, gpointer)
{
    atk_object_set_description(gtk_widget_get_accessible(widget), "");
    return FALSE;
}

// The message box's text: its primary text, and its secondary text under it where it has one.
std::string textOf(GtkMessageDialog* box)
{
    gchar* primary = nullptr;
    gchar* secondary = nullptr;
    g_object_get(box, "text", &primary, "secondary-text", &secondary, nullptr);
    std::string text = primary != nullptr ? primary : "";
    if (secondary != nullptr && *secondary != '\0')
        text += (text.empty() ? "" : "\n") + std::string(secondary);
    g_free(primary);
    g_free(secondary);
    return text;
}

std::size_t wordCount(const std::string& text)
{
    std::istringstream words(text);
    return static_cast<std::size_t>(
        std::distance(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()));
}

void describeButtons(GtkWidget* widget, gpointer description)
{
    if (GTK_IS_BUTTON(widget))
        atk_object_set_description(gtk_widget_get_accessible(widget), static_cast<const char*>(description));
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), describeButtons, description);
}

// Orca 48 reads with an alert only those of its labels that have three words or more (and not the
// alert's description, as the alert is already its point of reference), so that a box saying
// "Wrong password." was heard as "alert Error." and "OK button." alone. Such a box's buttons are
// described by its text: Orca 48 reads that with the button that has the focus; Orca 43, which
// reads labels of any length with the alert, reads no description with a button.
constexpr std::size_t kFewestWordsReadWithAlert = 3;

gboolean describeShownMessageBox(GSignalInvocationHint*, guint, const GValue* parameters, gpointer)
{
    gpointer widget = g_value_get_object(&parameters[0]);
    if (!GTK_IS_MESSAGE_DIALOG(widget))
        return TRUE;
    const std::string text = textOf(GTK_MESSAGE_DIALOG(widget));
    if (wordCount(text) < kFewestWordsReadWithAlert)
        describeButtons(GTK_WIDGET(widget), const_cast<char*>(text.c_str()));
    return TRUE;  // for every box shown afterwards too
}

}  // namespace

// GTK gives a field that is not a label's mnemonic widget no name at all: a screen reader only
// says "text". The field's widget is its GtkEntry, the label's its GtkLabel.
void nameFieldByLabel(wxTextCtrl* field, wxStaticText* label)
{
    AtkObject* fieldObject = accessibleOf(*field);
    AtkObject* labelObject = accessibleOf(*label);
    atk_object_set_name(fieldObject, nameFromLabel(*label).utf8_str());
    atk_object_add_relationship(fieldObject, ATK_RELATION_LABELLED_BY, labelObject);
    atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, fieldObject);
}

void announceNameBeforeSelection(wxTextCtrl* field)
{
    g_signal_connect(field->GetHandle(), "grab-focus", G_CALLBACK(grabFocusWithoutSelecting), nullptr);
    g_signal_connect_after(field->GetHandle(), "grab-focus", G_CALLBACK(restoreSelectOnFocus), nullptr);
}

// GTK shows an image as an unnamed icon.
void nameImage(wxStaticBitmap* image, const wxString& name)
{
    AtkObject* object = accessibleOf(*image);
    atk_object_set_name(object, name.utf8_str());
    atk_object_set_role(object, ATK_ROLE_IMAGE);
}

// The toolkit's dialogs are plain GTK windows, which GTK shows as frames.
void describeProgressDialog(wxDialog* dialog, wxGauge* bar, const wxString& barName)
{
    atk_object_set_role(accessibleOf(*dialog), ATK_ROLE_DIALOG);
    atk_object_set_name(accessibleOf(*bar), barName.utf8_str());
}

// The toolkit creates its message boxes inside ShowModal(): each is described as GTK shows it.
void describeMessageBoxesByTheirText()
{
    static const gulong hook = g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0,
                                                          describeShownMessageBox, nullptr, nullptr);
    static_cast<void>(hook);
}

// Two ways, for old and new screen readers: ATK's announcement signal (ATK 2.46 on), which Orca
// speaks from 45.2 on, and a new description of the focused control, which older Orca speaks for
// the control that has the focus (and as part of it, when the focus reaches it afterwards).
void announce(wxWindow* focused, const wxString& text)
{
    GtkWidget* widget = focused->GetHandle();
    AtkObject* object = gtk_widget_get_accessible(widget);
    if (g_signal_lookup("announcement", ATK_TYPE_OBJECT) != 0)
        g_signal_emit_by_name(object, "announcement", static_cast<const char*>(text.utf8_str()));
    if (g_object_get_data(G_OBJECT(widget), kAnnouncing) == nullptr) {
        g_object_set_data(G_OBJECT(widget), kAnnouncing, widget);
        g_signal_connect(widget, "focus-out-event", G_CALLBACK(forgetAnnouncement), nullptr);
    }
    atk_object_set_description(object, text.utf8_str());
}
