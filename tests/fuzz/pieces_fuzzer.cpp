// libFuzzer target for the piece reader: the input's first byte chooses the piece length (16 to 128
// bytes, its low bits), the rest is a ciphertext for one key, derived once. checkEnd, then every
// piece in turn, must give what one whole decryption by libcrypto gives, byte for byte, or fail
// where it fails.
#include "decoder/decoder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const decoding::Decryptor& fixedKey()
{
    static const unsigned char header[decoding::kHeaderLength] = {
        'S', 'a', 'l', 't', 'e', 'd', '_', '_', 1, 2, 3, 4, 5, 6, 7, 8};
    static const decoding::Decryptor decryptor(header, "fuzz");
    return decryptor;
}

// What libcrypto makes of the whole ciphertext in one go, as `openssl enc -d` would; false where it
// refuses it.
bool decryptedByLibcrypto(const decoding::Decryptor& key, const unsigned char* ciphertext,
                          std::size_t length, std::string* plaintext)
{
    const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                             EVP_CIPHER_CTX_free);
    plaintext->assign(length + decoding::kBlockLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(&(*plaintext)[0]);
    int first = 0, second = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.key(), key.iv()) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &first, ciphertext, static_cast<int>(length)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + first, &second) != 1)
        return false;
    plaintext->resize(static_cast<std::size_t>(first + second));
    return true;
}

void decodeInPieces(const uint8_t* data, size_t size)
{
    const decoding::Decryptor& key = fixedKey();
    const std::size_t pieceLength = (data[0] % 8 + 1) * decoding::kBlockLength;
    std::string ciphertext(reinterpret_cast<const char*>(data + 1), size - 1);
    auto* bytes = reinterpret_cast<unsigned char*>(&ciphertext[0]);
    const std::size_t length = ciphertext.size();

    std::string expected;
    const bool opens = decryptedByLibcrypto(key, bytes, length, &expected);
    std::size_t lastLength = 99;
    const Outcome end =
        key.checkEnd(length, bytes + length - std::min(length, decoding::kTailLength), &lastLength);
    if (end.succeeded() != opens)
        std::abort();
    if (!opens)
        return;
    if (lastLength > 15 || expected.size() % decoding::kBlockLength != lastLength)
        std::abort();

    decoding::PieceDecryption pieces(key, length, pieceLength);
    std::string plaintext;
    std::size_t at = 0;
    for (bool last = false; !last;) {
        last = pieces.nextIsLast();
        const std::size_t next = pieces.nextLength();
        if (next == 0 || next > pieceLength || at + next > length)
            std::abort();
        decoding::PlaintextPiece piece;
        if (!pieces.decryptNext(bytes + at, &piece).succeeded())
            std::abort();
        plaintext.append(reinterpret_cast<const char*>(piece.data), piece.size);
        at += next;
    }
    if (at != length || plaintext != expected)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size != 0)
        decodeInPieces(data, size);
    return 0;
}
