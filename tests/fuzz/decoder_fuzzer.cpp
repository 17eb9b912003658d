// libFuzzer target for the decoder. The first input byte chooses what is fuzzed:
// - below 0x80: decodeContent on the content after the password (its length is the byte modulo 32,
//   its bytes follow), whose early answer from the header and the last two blocks must always agree
//   with the full decode;
// - from 0x80: the piece reader on the rest as ciphertext, with one key derived once and pieces of
//   16 to 128 bytes (the byte's low bits): checkEnd, then every piece, must give what one whole
//   decryption by libcrypto gives, byte for byte, or fail where it fails.
#include "decoder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void decodeWhole(const uint8_t* data, size_t size)
{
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
        early = decryptor.checkEnd(length, bytes + content.size() - std::min(length, decoding::kTailLength));
    }
    if (early.succeeded() != whole.success || (!whole.success && whole.text != early.message()))
        std::abort();
}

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
    if (size == 0)
        return 0;
    if (data[0] < 0x80)
        decodeWhole(data, size);
    else
        decodeInPieces(data, size);
    return 0;
}
