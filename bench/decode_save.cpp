// Decodes and saves one file through the window's own steps, without dialogs:
// decode_save ENCODED PASSWORD OUTPUT. For timing against `openssl enc -d` (decode-save.sh).
#include "charset.h"
#include "encodedfile.h"
#include "filework.h"

#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ENCODED PASSWORD OUTPUT\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit;
    useUserCharacterSet();
    const DecodedFile decoded = decodeEncodedFile(argv[1], passwordBytes(argv[2]), nullptr);
    if (!decoded.error.empty()) {
        std::fprintf(stderr, "%s\n", static_cast<const char*>(decoded.error.utf8_str()));
        return 1;
    }
    return saveDecodedText(argv[3], decoded.plaintext) ? 0 : 1;
}
