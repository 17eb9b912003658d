// What the window asks of the desktop it runs on, one file a platform (desktop_posix.cpp for GTK
// and X11, desktop_windows.cpp): the program's icon, files dropped on the window, the display lost,
// the user's text size, and a focus that can be seen.
#pragma once

class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

// Gives the window the program's icon: the named icon resource on Windows, all sizes of the embedded
// icon file elsewhere.
void setProgramIcon(wxTopLevelWindow& window);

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
