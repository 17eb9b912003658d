// What a screen reader says about the main window and its dialogs, and what it hears without a
// change on screen.
#pragma once

class wxDialog;
class wxGauge;
class wxStaticBitmap;
class wxStaticText;
class wxString;
class wxTextCtrl;
class wxWindow;

// Names `field` after `label`, the text in front of it ("Encoded file :" names it "Encoded file"),
// and tells assistive technology that the label labels the field.
void nameFieldByLabel(wxTextCtrl* field, wxStaticText* label);

// A field whose whole text is selected when the keyboard reaches it has its name heard first, and
// then its selected text.
void announceNameBeforeSelection(wxTextCtrl* field);

// Gives a picture the name of what it shows.
void nameImage(wxStaticBitmap* image, const wxString& name);

// Shows the progress dialog to assistive technology as a dialog, its bar named `barName`, and
// `cancel`, the button that has the keyboard, described by the bar, so that screen readers say
// what is under way when the dialog opens. Call it before the dialog is shown.
void describeProgressDialog(wxDialog* dialog, wxGauge* bar, wxWindow* cancel,
                            const wxString& barName);

// Has screen readers read each message box's text once, however short it is. For the whole
// process; more calls change nothing.
void describeMessageBoxesByTheirText();

// Has screen readers say `text` for `focused`, the control that has the keyboard, without a
// change on screen. Where the platform has no way to say it, nothing is said.
void announce(wxWindow* focused, const wxString& text);

// Gives `control` the keyboard once the dialogs over its window have closed, so that a screen
// reader says the control, and then has it say `text` (what just happened; nothing when it is
// empty) while the control keeps the keyboard. Nothing is shown. Where the user has put the
// keyboard somewhere in the window meanwhile, it stays there. Where the platform has no way to say
// the text, nothing is said.
void giveFocusBack(wxWindow* control, const wxString& text);
