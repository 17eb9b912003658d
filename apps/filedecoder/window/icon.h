// The program's icon on its window.
#pragma once

class wxTopLevelWindow;

// Gives the window the program's icon: the named icon resource on Windows, all sizes of the embedded
// icon file elsewhere.
void setProgramIcon(wxTopLevelWindow& window);
