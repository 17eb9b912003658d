#include "displayloss.h"

#include <X11/Xlib.h>

namespace {

void (*g_finish)() = nullptr;
XIOErrorHandler g_toolkitHandler = nullptr;

// Xlib calls this first when the connection breaks; the toolkit's handler then ends the program.
extern "C" int finishAndPassOn(Display* display)
{
    g_finish();
    return g_toolkitHandler != nullptr ? g_toolkitHandler(display) : 0;
}

}  // namespace

void finishWorkWhenTheDisplayIsLost(void (*finish)())
{
    g_finish = finish;
    g_toolkitHandler = XSetIOErrorHandler(finishAndPassOn);
}
