#include "textscale.h"

#include <wx/window.h>

#include <gtk/gtk.h>

// GTK scales its text by the screen's resolution for fonts (Xft.dpi, which the desktop's text
// size setting changes, and GDK_DPI_SCALE), 96 dots per inch being the usual size.
double textScale(const wxWindow& window)
{
    const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(window.GetHandle()));
    return resolution > 0 ? resolution / 96.0 : 1.0;
}
