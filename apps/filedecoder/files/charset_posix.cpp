#include "charset.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

void useUserCharacterSet()
{
    const char* ctype = std::setlocale(LC_CTYPE, "");
    if (ctype == nullptr || std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool narrowEncodingIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }
