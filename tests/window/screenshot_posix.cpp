#include "screenshot.h"

#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace {

// A colour channel of an X pixel as 8 bits, by its mask.
unsigned char channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = __builtin_ctzl(mask);
    const unsigned long largest = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / largest);
}

}  // namespace

// Read from the X server on a connection of the test's own: the toolkit's screen device context
// keeps the root window's picture from its first reading and can give back the screen as it was.
wxImage screenshotOf(const wxWindow& window)
{
    const wxRect rect = window.GetScreenRect();
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return wxImage();
    XImage* const shot = XGetImage(display.get(), DefaultRootWindow(display.get()), rect.GetLeft(),
                                   rect.GetTop(), static_cast<unsigned>(rect.GetWidth()),
                                   static_cast<unsigned>(rect.GetHeight()), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return wxImage();
    wxImage image(rect.GetSize());
    for (int y = 0; y < rect.GetHeight(); ++y)
        for (int x = 0; x < rect.GetWidth(); ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.SetRGB(x, y, channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                         channel(pixel, shot->blue_mask));
        }
    XDestroyImage(shot);
    return image;
}
