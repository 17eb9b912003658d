// Files dropped anywhere on the main window, its text fields included.
#pragma once

class wxTextCtrl;
class wxWindow;

// Makes files dropped on `field` reach `frame` as its own wxEVT_DROP_FILES, as if they had been
// dropped on the frame.
void forwardFileDrops(wxTextCtrl* field, wxWindow* frame);
