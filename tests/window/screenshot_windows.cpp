/*
 * Copies the window's rectangle from the screen into a bitmap and returns that as an image.
 */
#include "screenshot.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/window.h>

wxImage screenshotOf(const wxWindow& window)
{
    const wxRect rect = window.GetScreenRect();
    wxBitmap shot(rect.GetSize());
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, rect.GetWidth(), rect.GetHeight(), &screen, rect.GetLeft(),
                    rect.GetTop());
    }
    // The block above has ended, so the memory context no longer holds the bitmap selected.
    return shot.ConvertToImage();
}
