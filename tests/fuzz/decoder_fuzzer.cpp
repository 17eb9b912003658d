// libFuzzer target for decodeContent. The first input byte gives the password length (up to 31),
// the next bytes the password, and the rest is the content. The early answer from the header and the
// last two blocks must always agree with the full decode.
#include "decoder/decoder.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t passwordLength = std::min<std::size_t>(data[0] % 32, size - 1);
    const std::string password(reinterpret_cast<const char*>(data + 1), passwordLength);
    const ByteBuffer content(data + 1 + passwordLength, data + size);

    const DecodeResult whole = decodeContent(content, password);
    if (whole.success && whole.text.size() + 16 + 1 > content.size())
        std::abort();  // the plaintext is 1 to 16 bytes shorter than the ciphertext

    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    Outcome early = decoding::checkHeader(bytes, content.size());
    if (early.succeeded()) {
        const decoding::Decryptor decryptor(bytes, password);
        const std::size_t length = content.size() - decoding::kHeaderLength;
        early = decryptor.checkEnd(length, bytes + content.size() -
                                               std::min(length, decoding::kTailLength));
    }
    if (early.succeeded() != whole.success || (!whole.success && whole.text != early.message()))
        std::abort();
    return 0;
}
