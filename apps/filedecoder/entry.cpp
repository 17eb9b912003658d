// The program's entry point.
#include "window/mainwindow.h"

wxIMPLEMENT_APP(NorvalentFileDecoder);
