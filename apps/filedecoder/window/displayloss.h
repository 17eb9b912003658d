// Losing the display: the window system's connection gone (its server stopped, its session ended).
#pragma once

// Makes the loss of the display run `finish` before the toolkit ends the program: a save under way is
// then completed or abandoned as the ending signals leave it. `finish` runs on the GUI thread; other
// threads go on meanwhile. Call once the toolkit has opened the display.
void finishWorkWhenTheDisplayIsLost(void (*finish)());
