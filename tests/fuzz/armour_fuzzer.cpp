// libFuzzer target for base64 armour's reading: the input's first byte chooses the length of the
// pieces that the text is cut into (1 to 256 bytes), the rest is the text. The scan must judge it as
// a plain reading of the form does (line ends LF or CR LF, a CR at the very end, whole groups of
// base64 characters, '=' in the last group's last one or two places alone), whatever the cut, and
// decode it to what libcrypto's EVP_DecodeBlock makes of its characters.
#include "decode/armour.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isBase64Character(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// The text's characters without its line ends; false where a byte stands where the form has
// none.
bool charactersOf(const std::string& text, std::string* characters)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\n')
            continue;
        if (c == '\r') {
            if (at + 1 == text.size() || text[at + 1] == '\n')
                continue;
            return false;
        }
        if (!isBase64Character(c) && c != '=')
            return false;
        characters->push_back(static_cast<char>(c));
    }
    return true;
}

// The padding's length where the characters are whole groups with '=' in the right places alone
// (none at all are: armour's start comes before them); -1 otherwise.
int paddingOf(const std::string& characters)
{
    if (characters.size() % 4 != 0)
        return -1;
    const std::size_t firstPad = characters.find('=');
    if (firstPad == std::string::npos)
        return 0;
    const std::size_t padding = characters.size() - firstPad;
    if (padding > 2 || characters.find_first_not_of('=', firstPad) != std::string::npos)
        return -1;
    return static_cast<int>(padding);
}

void scanInPieces(const uint8_t* data, size_t size)
{
    const std::size_t cut = std::size_t{data[0]} + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string characters;
    const int padding = charactersOf(text, &characters) ? paddingOf(characters) : -1;
    std::string expected;
    if (padding >= 0) {
        expected.assign(characters.size() / 4 * 3, '\0');
        if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&expected[0]),
                            reinterpret_cast<const unsigned char*>(characters.data()),
                            static_cast<int>(characters.size())) < 0)
            std::abort();
        expected.resize(expected.size() - static_cast<std::size_t>(padding));
    }

    armour::Scan scan;
    bool whole = true;
    for (std::size_t at = 0; whole && at < text.size(); at += cut)
        whole = scan.add(reinterpret_cast<const unsigned char*>(text.data()) + at,
                         std::min(cut, text.size() - at));
    whole = whole && scan.complete();
    if (whole != (padding >= 0))
        std::abort();
    if (!whole)
        return;
    const std::size_t kept = std::min(expected.size(), armour::kKeptEnd);
    if (scan.decodedLength() != expected.size() || scan.endLength() != kept ||
        std::memcmp(scan.end(), expected.data() + expected.size() - kept, kept) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size != 0)
        scanInPieces(data, size);
    return 0;
}
