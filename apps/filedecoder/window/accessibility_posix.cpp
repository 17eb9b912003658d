#include "accessibility.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

namespace {

// The label's text without the " :" that only separates it from the field on screen.
wxString nameFromLabel(const wxStaticText& label)
{
    wxString name = label.GetLabelText();
    name.EndsWith(" :", &name);
    return name;
}

}  // namespace

// GTK gives a field that is not a label's mnemonic widget no name at all: a screen reader only
// says "text". The field's widget is its GtkEntry, the label's its GtkLabel.
void nameFieldByLabel(wxTextCtrl* field, wxStaticText* label)
{
    AtkObject* fieldObject = gtk_widget_get_accessible(field->GetHandle());
    AtkObject* labelObject = gtk_widget_get_accessible(label->GetHandle());
    atk_object_set_name(fieldObject, nameFromLabel(*label).utf8_str());
    atk_object_add_relationship(fieldObject, ATK_RELATION_LABELLED_BY, labelObject);
    atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, fieldObject);
}
