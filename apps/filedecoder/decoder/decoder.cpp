#include "decoder/decoder.h"

#include "messages.h"
#include "base/secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

using messages::kBadKeyIv;
using messages::kFatalError;
using messages::kNotEncoded;
using messages::kWrongPassword;
using decoding::kHeaderLength;
using decoding::kTailLength;

constexpr char kMagic[] = {'S', 'a', 'l', 't', 'e', 'd', '_', '_'};
constexpr std::size_t kMagicLength = sizeof kMagic;
constexpr int kSaltLength = 8;
constexpr int kIterations = 10000;
// Counts passed to libcrypto are ints: one update call takes at most this many bytes, a multiple
// of the block length with room to spare.
constexpr std::size_t kMaxUpdateLength = std::size_t{1} << 30;

DecodeResult failure(const Outcome& outcome) { return DecodeResult{false, outcome.message()}; }

// Decrypts the ciphertext that follows the header in place and leaves the plaintext at the front:
// every block but the last in one piece, then the last one.
DecodeResult decryptContent(const decoding::Decryptor& decryptor, ByteBuffer content)
{
    auto* ciphertext = reinterpret_cast<unsigned char*>(&content[kHeaderLength]);
    const std::size_t length = content.size() - kHeaderLength;
    decoding::PieceDecryption pieces(decryptor, length, length);
    Outcome outcome = pieces.status();
    std::size_t body = 0;
    decoding::PlaintextPiece plaintext;
    if (outcome.succeeded() && !pieces.nextIsLast()) {
        body = pieces.nextLength();
        outcome = pieces.decryptNext(ciphertext, &plaintext);
    }
    if (outcome.succeeded())
        outcome = pieces.decryptNext(ciphertext + body, &plaintext);
    if (!outcome.succeeded()) {
        secrets::wipe(content);  // what did decrypt may be real plaintext
        return failure(outcome);
    }
    content.erase(0, kHeaderLength);
    content.resize(body);
    content.append(reinterpret_cast<const char*>(plaintext.data), plaintext.size);
    return DecodeResult{true, std::move(content)};
}

}  // namespace

namespace decoding {

Outcome checkHeader(const unsigned char* head, std::size_t available)
{
    // A header shorter than magic plus salt is no encoded file: there is no salt to derive from.
    if (available < kHeaderLength || std::memcmp(head, kMagic, kMagicLength) != 0)
        return Outcome::failed(Failure::notEncoded, kNotEncoded);
    return Outcome::ok();
}

Outcome checkHeaderSoFar(const unsigned char* head, std::size_t available)
{
    if (std::memcmp(head, kMagic, std::min(available, kMagicLength)) != 0)
        return Outcome::failed(Failure::notEncoded, kNotEncoded);
    return Outcome::ok();
}

Decryptor::Decryptor(const unsigned char* header, const std::string& password)
{
    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    const int keyLength = EVP_CIPHER_key_length(cipher);
    const int ivLength = EVP_CIPHER_iv_length(cipher);
    const EVP_MD* digest = EVP_sha1();
    if (keyLength != static_cast<int>(kKeyLength) || ivLength != static_cast<int>(kIvLength)) {
        m_status = Outcome::failed(Failure::badKeyIv, kBadKeyIv);
        return;
    }
    // The password is measured up to its first zero byte (length -1). A failed derivation would
    // leave an all-zero key, so it is an error instead.
    if (PKCS5_PBKDF2_HMAC(password.c_str(), -1, header + kMagicLength, kSaltLength, kIterations,
                          digest, keyLength + ivLength, m_keyMaterial) != 1)
        m_status = Outcome::failed(Failure::outOfMemory, kFatalError);
}

Decryptor::~Decryptor() { OPENSSL_cleanse(m_keyMaterial, sizeof m_keyMaterial); }

Outcome Decryptor::checkEnd(std::uint64_t ciphertextLength, const unsigned char* tail,
                            std::size_t* lastLength) const
{
    if (ciphertextLength == 0 || ciphertextLength % kBlockLength != 0)
        return Outcome::failed(Failure::wrongPassword, kWrongPassword);
    // In CBC the last block decrypts with the block before it as its IV (the derived IV when it is
    // the only one), so its padding is known before the rest is read.
    const bool oneBlock = ciphertextLength == kBlockLength;
    const unsigned char* lastIv = oneBlock ? iv() : tail;
    const unsigned char* lastBlock = oneBlock ? tail : tail + kBlockLength;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        return Outcome::failed(Failure::outOfMemory, kFatalError);
    unsigned char out[2 * kBlockLength];
    int updated = 0;
    int finished = 0;
    Outcome answer = Outcome::ok();
    if (EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key(), lastIv) != 1)
        answer = Outcome::failed(Failure::outOfMemory, kBadKeyIv);
    else if (EVP_DecryptUpdate(context, out, &updated, lastBlock, static_cast<int>(kBlockLength)) !=
                 1 ||
             EVP_DecryptFinal_ex(context, out + updated, &finished) != 1)
        answer = Outcome::failed(Failure::wrongPassword, kWrongPassword);
    else if (lastLength != nullptr)
        *lastLength = static_cast<std::size_t>(updated) + static_cast<std::size_t>(finished);
    OPENSSL_cleanse(out, sizeof out);
    EVP_CIPHER_CTX_free(context);
    return answer;
}

BlockDecryption::BlockDecryption(const Decryptor& decryptor) : m_context(EVP_CIPHER_CTX_new())
{
    if (m_context == nullptr)
        m_status = Outcome::failed(Failure::outOfMemory, kFatalError);
    else if (EVP_DecryptInit_ex(m_context, EVP_aes_256_cbc(), nullptr, decryptor.key(),
                                decryptor.iv()) != 1)
        m_status = Outcome::failed(Failure::outOfMemory, kBadKeyIv);
    else  // every block but the last has no padding; finish() turns it on for the last one
        EVP_CIPHER_CTX_set_padding(m_context, 0);
}

BlockDecryption::~BlockDecryption() { EVP_CIPHER_CTX_free(m_context); }

Outcome BlockDecryption::update(unsigned char* blocks, std::size_t length)
{
    for (std::size_t done = 0; done < length;) {
        const std::size_t now = std::min(length - done, kMaxUpdateLength);
        int written = 0;
        if (EVP_DecryptUpdate(m_context, blocks + done, &written, blocks + done,
                              static_cast<int>(now)) != 1 ||
            static_cast<std::size_t>(written) != now)
            return Outcome::failed(Failure::wrongPassword, kWrongPassword);
        done += now;
    }
    return Outcome::ok();
}

Outcome BlockDecryption::finish(const unsigned char* lastBlock, unsigned char* out,
                                std::size_t* written)
{
    int updated = 0;
    int finished = 0;
    EVP_CIPHER_CTX_set_padding(m_context, 1);
    if (EVP_DecryptUpdate(m_context, out, &updated, lastBlock, static_cast<int>(kBlockLength)) !=
            1 ||
        EVP_DecryptFinal_ex(m_context, out + updated, &finished) != 1)
        return Outcome::failed(Failure::wrongPassword, kWrongPassword);
    *written = static_cast<std::size_t>(updated) + static_cast<std::size_t>(finished);
    return Outcome::ok();
}

PieceDecryption::PieceDecryption(const Decryptor& decryptor, std::uint64_t ciphertextLength,
                                 std::uint64_t pieceLength)
    : m_blocks(decryptor), m_bodyLength(ciphertextLength - kBlockLength), m_pieceLength(pieceLength)
{
}

PieceDecryption::~PieceDecryption() { OPENSSL_cleanse(m_last, sizeof m_last); }

std::size_t PieceDecryption::nextLength() const
{
    return nextIsLast() ? kBlockLength
                        : static_cast<std::size_t>(std::min(m_pieceLength, m_bodyLength - m_done));
}

Outcome PieceDecryption::decryptNext(unsigned char* ciphertext, PlaintextPiece* plaintext)
{
    if (nextIsLast()) {
        std::size_t written = 0;
        const Outcome finished = m_blocks.finish(ciphertext, m_last, &written);
        if (finished.succeeded())
            *plaintext = PlaintextPiece{m_last, written};
        return finished;
    }
    const std::size_t length = nextLength();
    const Outcome decrypted = m_blocks.update(ciphertext, length);
    if (decrypted.succeeded()) {
        m_done += length;
        *plaintext = PlaintextPiece{ciphertext, length};
    }
    return decrypted;
}

}  // namespace decoding

DecodeResult decodeContent(ByteBuffer content, std::string password)
{
    const WipeOnExit passwordWipe(&password[0], password.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    const Outcome header = decoding::checkHeader(bytes, content.size());
    if (!header.succeeded())
        return failure(header);
    const decoding::Decryptor decryptor(bytes, password);
    if (!decryptor.status().succeeded())
        return failure(decryptor.status());
    const std::size_t length = content.size() - kHeaderLength;
    const Outcome end =
        decryptor.checkEnd(length, bytes + content.size() - std::min(length, kTailLength));
    if (!end.succeeded())
        return failure(end);
    return decryptContent(decryptor, std::move(content));
}
