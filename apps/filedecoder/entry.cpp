// The program's entry point.
#include "main.h"

wxIMPLEMENT_APP(NorvalentFileDecoder);
