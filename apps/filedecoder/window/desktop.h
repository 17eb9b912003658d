// What the window asks of the desktop it runs on, one file a platform (desktop_posix.cpp for GTK
// and X11, desktop_windows.cpp): the program's icon, the window's background and keyboard
// navigation, files dropped on the window, the display lost, the user's text size, and a focus
// that can be seen.
#pragma once

class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

// Gives the window the program's icon: the named icon resource on Windows, all sizes of the embedded
// icon file elsewhere.
void setProgramIcon(wxTopLevelWindow& window);

// Gives the window the background of the system's dialogs, in every theme: where the toolkit gives
// a frame another one (wxMSW: the grey behind documents), the system's face colour, read again
// when the theme changes (call again then). GTK's frames have the theme's window colour already.
void useDialogBackground(wxTopLevelWindow& window);

// Makes Tab, Shift+Tab, Enter and Alt with a label's underlined letter work between the window's
// own controls as in a dialog. wxMSW does it only for windows marked as holding controls, which it
// never marks a frame; GTK does it for every window.
void moveFocusWithTheKeyboard(wxTopLevelWindow& window);

// Files dropped anywhere on the main window, its text fields included: makes files dropped on
// `field` reach `frame` as its own wxEVT_DROP_FILES, as if they had been dropped on the frame.
void forwardFileDrops(wxTextCtrl* field, wxWindow* frame);

// Losing the display (the window system's connection gone: its server stopped, its session ended)
// runs `finish` before the toolkit ends the program: a save under way is then completed or abandoned
// as the ending signals leave it. `finish` runs on the GUI thread; other threads go on meanwhile.
// Call once the toolkit has opened the display.
void finishWorkWhenTheDisplayIsLost(void (*finish)());

// How large the user has made the text, for pictures that should grow with it: the user's text size
// over the usual one (1 = usual, 1.5 = half as large again), on the window's screen; 1 where the
// platform does not say.
double textScale(const wxWindow& window);

// Makes the keyboard focus plain to see in all of the program's windows, in light, dark and
// high-contrast themes alike: a ring of at least 3:1 against the background around the focused
// button or field, and a field's selection drawn faint while the focus is elsewhere. Once per
// process; later calls change nothing.
void showFocusClearly();
