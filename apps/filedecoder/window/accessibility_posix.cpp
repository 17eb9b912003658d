#include "window/accessibility.h"

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <gtk/gtk.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

AtkObject* accessibleOf(const wxWindow& window)
{
    return gtk_widget_get_accessible(window.GetHandle());
}

bool selectsOnFocus(GtkWidget* widget)
{
    gboolean selects = FALSE;
    g_object_get(gtk_widget_get_settings(widget), kSelectOnFocus, &selects, nullptr);
    return selects != FALSE;
}

bool isClick(const GdkEvent* event)
{
    return event != nullptr &&
           (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE);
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
    auto* pending =
        new PendingSelection{GTK_WIDGET(g_object_ref(entry)), gtk_entry_get_text(GTK_ENTRY(entry))};
    g_timeout_add_full(G_PRIORITY_DEFAULT, kSelectionDelayMs, selectWholeText, pending,
                       dropPendingSelection);
}

void restoreSelectOnFocus(GtkWidget* entry, gpointer)
{
    gtk_settings_reset_property(gtk_widget_get_settings(entry), kSelectOnFocus);
}

// What was announced is news only while its control keeps the focus: afterwards the control is
// described as before (empty).
gboolean forgetAnnouncement(GtkWidget* widget, GdkEvent*, gpointer)
{
    if (auto* described = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(widget), kAnnouncing)))
        atk_object_set_description(described, "");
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
    return static_cast<std::size_t>(std::distance(std::istream_iterator<std::string>(words),
                                                  std::istream_iterator<std::string>()));
}

void collectButtons(GtkWidget* widget, gpointer buttons)
{
    if (GTK_IS_BUTTON(widget))
        static_cast<std::vector<GtkWidget*>*>(buttons)->push_back(widget);
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collectButtons, buttons);
}

// The labels that show the box's text (its secondary label is hidden where it has none).
std::vector<GtkWidget*> textLabelsOf(GtkMessageDialog* box)
{
    std::vector<GtkWidget*> labels;
    GList* children =
        gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(box)));
    for (GList* child = children; child != nullptr; child = child->next) {
        auto* widget = static_cast<GtkWidget*>(child->data);
        if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget) &&
            *gtk_label_get_text(GTK_LABEL(widget)) != '\0')
            labels.push_back(widget);
    }
    g_list_free(children);
    return labels;
}

// Gives `described` the description `text`, which the `describing` widgets show.
void describeBy(GtkWidget* described, const std::vector<GtkWidget*>& describing,
                const std::string& text)
{
    AtkObject* object = gtk_widget_get_accessible(described);
    atk_object_set_description(object, text.c_str());
    for (GtkWidget* widget : describing) {
        AtkObject* description = gtk_widget_get_accessible(widget);
        atk_object_add_relationship(object, ATK_RELATION_DESCRIBED_BY, description);
        atk_object_add_relationship(description, ATK_RELATION_DESCRIPTION_FOR, object);
    }
}

// Orca reads with an alert those of its labels that nothing refers to: Orca 43 every one, Orca 48
// only those of three words or more, so that a box saying "Wrong password." was heard as
// "alert Error." and "OK button." alone. Both read a button's description with the button when it
// takes the focus. So such a box's buttons are described by its labels: its text is then said once
// by either, with the focused button, and its labels, which now describe something, are no longer
// read as the alert's own text (Orca 43 used to say it twice). A longer text is left to the alert.
constexpr std::size_t kFewestWordsReadWithAlert = 3;

gboolean describeShownMessageBox(GSignalInvocationHint*, guint, const GValue* parameters, gpointer)
{
    gpointer widget = g_value_get_object(&parameters[0]);
    if (!GTK_IS_MESSAGE_DIALOG(widget))
        return TRUE;
    const std::string text = textOf(GTK_MESSAGE_DIALOG(widget));
    if (wordCount(text) >= kFewestWordsReadWithAlert)
        return TRUE;
    std::vector<GtkWidget*> buttons;
    collectButtons(GTK_WIDGET(widget), &buttons);
    const std::vector<GtkWidget*> labels = textLabelsOf(GTK_MESSAGE_DIALOG(widget));
    for (GtkWidget* button : buttons)
        describeBy(button, labels, text);
    return TRUE;  // for every box shown afterwards too
}

// The accessibility bus, where each screen reader tells which events it listens for: its address
// is given in the environment or by the session's bus (where the session has one: GLib would
// otherwise start a bus of its own).
constexpr int kBusTimeoutMs = 1000;

// Calls `method` of the bus service `name` (its interface has the same name); null where it does
// not answer as `replyType`.
GVariant* callOn(GDBusConnection* bus, const char* name, const char* path, const char* method,
                 const char* replyType)
{
    return g_dbus_connection_call_sync(bus, name, path, name, method, nullptr,
                                       G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                       kBusTimeoutMs, nullptr, nullptr);
}

gchar* accessibilityBusAddress()
{
    if (const gchar* address = g_getenv("AT_SPI_BUS_ADDRESS"))
        return g_strdup(address);
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        return nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session == nullptr)
        return nullptr;
    GVariant* reply = callOn(session, "org.a11y.Bus", "/org/a11y/bus", "GetAddress", "(s)");
    g_object_unref(session);
    if (reply == nullptr)
        return nullptr;
    gchar* address = nullptr;
    g_variant_get(reply, "(s)", &address);
    g_variant_unref(reply);
    return address;
}

// Connected once, where there is such a bus.
GDBusConnection* accessibilityBus()
{
    static GDBusConnection* bus = nullptr;
    if (bus != nullptr)
        return bus;
    gchar* address = accessibilityBusAddress();
    if (address != nullptr)
        bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    g_free(address);
    return bus;
}

// As the registry keeps it: the listener's "object:announcement" in the bus's own words.
constexpr char kAnnouncementEvent[] = "Object:Announcement:";

// Whether a screen reader listens for ATK's announcements (Orca does from 45.2 on). Asked each
// time: screen readers start and stop while the program runs.
bool announcementsAreHeard()
{
    if (g_signal_lookup("announcement", ATK_TYPE_OBJECT) == 0)
        return false;
    GDBusConnection* bus = accessibilityBus();
    if (bus == nullptr)
        return false;
    GVariant* reply = callOn(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                             "GetRegisteredEvents", "(a(ss))");
    if (reply == nullptr)
        return false;
    GVariantIter* events = nullptr;
    g_variant_get(reply, "(a(ss))", &events);
    bool heard = false;
    const gchar* listener = nullptr;
    const gchar* event = nullptr;
    while (!heard && g_variant_iter_next(events, "(&s&s)", &listener, &event))
        heard = g_str_has_prefix(event, kAnnouncementEvent) != FALSE;
    g_variant_iter_free(events);
    g_variant_unref(reply);
    return heard;
}

// What screen readers take for the focus in `widget`: in a list, the cell at its cursor (whose row
// they read); elsewhere the widget. (The list keeps its cells' objects while their rows exist.)
AtkObject* focusOfScreenReaders(GtkWidget* widget)
{
    AtkObject* object = gtk_widget_get_accessible(widget);
    if (!GTK_IS_TREE_VIEW(widget) || !ATK_IS_TABLE(object))
        return object;
    GtkTreeView* list = GTK_TREE_VIEW(widget);
    GtkTreePath* path = nullptr;
    GtkTreeViewColumn* column = nullptr;
    gtk_tree_view_get_cursor(list, &path, &column);
    if (path == nullptr || gtk_tree_path_get_depth(path) != 1) {
        gtk_tree_path_free(path);
        return object;
    }
    const gint row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    gint shown = 0;
    for (gint at = 0; GtkTreeViewColumn* each = gtk_tree_view_get_column(list, at); ++at) {
        if (each == column)
            break;
        shown += gtk_tree_view_column_get_visible(each) ? 1 : 0;
    }
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(object), row, column != nullptr ? shown : 0);
    if (cell == nullptr)
        return object;
    g_object_unref(cell);
    return cell;
}

// A new description of the focused control, which a screen reader without announcements speaks
// for the control that has the focus (and as part of it, when the focus reaches it afterwards).
void describeFocused(GtkWidget* widget, const char* text)
{
    AtkObject* described = focusOfScreenReaders(widget);
    if (g_object_get_data(G_OBJECT(widget), kAnnouncing) == nullptr)
        g_signal_connect(widget, "focus-out-event", G_CALLBACK(forgetAnnouncement), nullptr);
    g_object_set_data_full(G_OBJECT(widget), kAnnouncing, g_object_ref(described), g_object_unref);
    atk_object_set_description(described, text);
}

// Orca 43 takes the focus of a dialog that gives it to a control at once (a file dialog's list)
// before the window's activation, and then drops the window and its title. Once the dialog has the
// keyboard and its control has been said, the title is said as the control's new description,
// where no screen reader listens for announcements; Orca 48, which does, says the title itself.
gboolean sayTitleOnceFocused(GtkWidget* window, GdkEvent*, gpointer)
{
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(sayTitleOnceFocused),
                                         nullptr);
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(window));
    if (focused != nullptr && !announcementsAreHeard())
        describeFocused(focused, gtk_window_get_title(GTK_WINDOW(window)));
    return FALSE;
}

}  // namespace

// ATK's announcement signal (ATK 2.46 on) where a screen reader listens for it, otherwise a new
// description of the control, which older Orca speaks. A screen reader that hears both would say
// the text twice, and Orca 48 keeps descriptions for two seconds, saying an old one again with the
// control.
void announce(wxWindow* focused, const wxString& text)
{
    GtkWidget* widget = focused->GetHandle();
    if (announcementsAreHeard())
        g_signal_emit_by_name(gtk_widget_get_accessible(widget), "announcement",
                              static_cast<const char*>(text.utf8_str()));
    else
        describeFocused(widget, text.utf8_str());
}

namespace {

// Orca 48 handles the key that closed a dialog only after the program has: it then finds the
// control with the focus and takes it for where the user is without a word, so that it drops the
// control's own focus event as a duplicate, and the user hears the window's title alone. So the
// window holds no focus until the screen reader has moved on, as during a long save, and the
// control takes the focus afterwards.
constexpr guint kFocusReturnDelayMs = 150;

struct PendingFocus {
    wxWeakRef<wxWindow> control;
    wxString text;
};

void dropPendingFocus(gpointer pending) { delete static_cast<PendingFocus*>(pending); }

// The GTK window that `control` is in, if it is in one.
GtkWindow* windowOf(const wxWindow& control)
{
    GtkWidget* window = gtk_widget_get_toplevel(control.GetHandle());
    return GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr;
}

gboolean returnFocus(gpointer pending)
{
    const auto* focus = static_cast<const PendingFocus*>(pending);
    wxWindow* control = focus->control.get();
    if (control == nullptr)
        return G_SOURCE_REMOVE;
    GtkWindow* window = windowOf(*control);
    if (window != nullptr && gtk_window_get_focus(window) == nullptr)
        control->SetFocus();
    if (!focus->text.empty()) {
        wxWindow* focused = wxWindow::FindFocus();
        announce(focused != nullptr ? focused : control, focus->text);
    }
    return G_SOURCE_REMOVE;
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
    g_signal_connect(field->GetHandle(), "grab-focus", G_CALLBACK(grabFocusWithoutSelecting),
                     nullptr);
    g_signal_connect_after(field->GetHandle(), "grab-focus", G_CALLBACK(restoreSelectOnFocus),
                           nullptr);
}

// GTK shows an image as an unnamed icon.
void nameImage(wxStaticBitmap* image, const wxString& name)
{
    AtkObject* object = accessibleOf(*image);
    atk_object_set_name(object, name.utf8_str());
    atk_object_set_role(object, ATK_ROLE_IMAGE);
}

// The toolkit's dialogs are plain GTK windows, which GTK shows as frames. Orca reads no progress
// bar's name unless it has the focus, nor (Orca 48) a dialog's labels of fewer than three words,
// such as the file's name: both read the focused button's description with it.
void describeProgressDialog(wxDialog* dialog, wxGauge* bar, wxWindow* cancel,
                            const wxString& barName)
{
    atk_object_set_role(accessibleOf(*dialog), ATK_ROLE_DIALOG);
    atk_object_set_name(accessibleOf(*bar), barName.utf8_str());
    describeBy(cancel->GetHandle(), {bar->GetHandle()}, barName.utf8_string());
}

void sayTitleWhenShown(wxDialog* dialog)
{
    g_signal_connect_after(dialog->GetHandle(), "focus-in-event", G_CALLBACK(sayTitleOnceFocused),
                           nullptr);
}

// The toolkit creates its message boxes inside ShowModal(): each is described as GTK shows it.
void describeMessageBoxesByTheirText()
{
    static const gulong hook = g_signal_add_emission_hook(
        g_signal_lookup("show", GTK_TYPE_WIDGET), 0, describeShownMessageBox, nullptr, nullptr);
    static_cast<void>(hook);
}

void giveFocusBack(wxWindow* control, const wxString& text)
{
    if (GtkWindow* window = windowOf(*control))
        gtk_window_set_focus(window, nullptr);
    g_timeout_add_full(G_PRIORITY_DEFAULT, kFocusReturnDelayMs, returnFocus,
                       new PendingFocus{control, text}, dropPendingFocus);
}
