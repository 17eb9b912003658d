// What a screen reader says about the main window's text fields.
#pragma once

class wxStaticText;
class wxTextCtrl;

// Names `field` after `label`, the text in front of it ("Encoded file :" names it "Encoded file"),
// and tells assistive technology that the label labels the field.
void nameFieldByLabel(wxTextCtrl* field, wxStaticText* label);
