// How large the user has made the text, for pictures that should grow with it.
#pragma once

class wxWindow;

// The user's text size over the usual one (1 = usual, 1.5 = half as large again), on the window's
// screen; 1 where the platform does not say.
double textScale(const wxWindow& window);
