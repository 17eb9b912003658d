// What the screen shows of a window, for the tests that measure what it looks like.
#pragma once

#include <wx/image.h>

class wxWindow;

// The pixels of `window` (its frame included) as the screen shows them now.
wxImage screenshotOf(const wxWindow& window);
