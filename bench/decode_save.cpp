// Decodes and saves one file through the window's own steps, without dialogs:
// decode_save ENCODED PASSWORD OUTPUT. For timing against `openssl enc -d` (decode-save.sh).
#include "decoder.h"
#include "filework.h"
#include "charset.h"

#include <wx/init.h>

#include <cstdio>
#include <utility>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ENCODED PASSWORD OUTPUT\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit;
    useUserCharacterSet();
    EncodedFile file = readEncodedFile(argv[1]);
    if (!file.error.empty()) {
        std::fprintf(stderr, "%s\n", static_cast<const char*>(file.error.utf8_str()));
        return 1;
    }
    const DecodeResult result = decodeContent(std::move(file.content), passwordBytes(argv[2]));
    if (!result.success) {
        std::fprintf(stderr, "%s\n", result.text.c_str());
        return 1;
    }
    return saveDecodedText(argv[3], result.text) ? 0 : 1;
}
