#include "decoder/decoder.h"

#include "messages.h"
#include "base/secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>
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
constexpr std::size_t kKeyMaterialLength =
    decoding::Decryptor::kMaxKeyLength + decoding::Decryptor::kIvLength;
// Counts passed to libcrypto are ints: one update call takes at most this many bytes, a multiple
// of the block length with room to spare.
constexpr std::size_t kMaxUpdateLength = std::size_t{1} << 30;

DecodeResult failure(const Outcome& outcome) { return DecodeResult{false, outcome.message()}; }

const EVP_CIPHER* cipherOf(Cipher cipher)
{
    switch (cipher) {
    case Cipher::aes256cbc:
        return EVP_aes_256_cbc();
    case Cipher::aes192cbc:
        return EVP_aes_192_cbc();
    case Cipher::aes128cbc:
        return EVP_aes_128_cbc();
    }
    return nullptr;
}

const EVP_MD* digestOf(Digest digest)
{
    switch (digest) {
    case Digest::sha1:
        return EVP_sha1();
    case Digest::sha256:
        return EVP_sha256();
    case Digest::sha512:
        return EVP_sha512();
    case Digest::md5:
        return EVP_md5();
    }
    return nullptr;
}

// Whether the cipher takes a key of this length and an IV of a block's.
bool hasLengths(const EVP_CIPHER* cipher, std::size_t keyLength)
{
    return EVP_CIPHER_key_length(cipher) == static_cast<int>(keyLength) &&
           EVP_CIPHER_iv_length(cipher) == static_cast<int>(decoding::Decryptor::kIvLength);
}

// Derives the longest key and its IV (48 bytes) into `keyMaterial`, the password measured up to its
// first zero byte; false where the library fails.
bool derive(const unsigned char* salt, const std::string& password, const FileSettings& settings,
            unsigned char* keyMaterial)
{
    const EVP_MD* digest = digestOf(settings.digest);
    if (digest == nullptr)
        return false;
    if (settings.derivation == KeyDerivation::pbkdf2) {
        const int iterations = static_cast<int>(
            std::min<unsigned>(settings.iterations, std::numeric_limits<int>::max()));
        return PKCS5_PBKDF2_HMAC(password.c_str(), -1, salt, kSaltLength, iterations, digest,
                                 static_cast<int>(kKeyMaterialLength), keyMaterial) == 1;
    }
    // EVP_BytesToKey with one iteration, as openssl enc derives without -pbkdf2: its digests one
    // after another make the key and then the IV, so the longest key's material serves them all.
    unsigned char* const key = keyMaterial;
    unsigned char* const iv = keyMaterial + decoding::Decryptor::kMaxKeyLength;
    return EVP_BytesToKey(EVP_aes_256_cbc(), digest, salt,
                          reinterpret_cast<const unsigned char*>(password.c_str()),
                          static_cast<int>(std::strlen(password.c_str())), 1, key,
                          iv) == static_cast<int>(decoding::Decryptor::kMaxKeyLength);
}

// The length of the block's valid padding, or 0 where it has none.
std::size_t paddingOf(const unsigned char* block)
{
    const std::size_t padding = block[decoding::kBlockLength - 1];
    if (padding == 0 || padding > decoding::kBlockLength)
        return 0;
    unsigned char differs = 0;
    for (std::size_t i = decoding::kBlockLength - padding; i < decoding::kBlockLength; ++i)
        differs |= static_cast<unsigned char>(block[i] ^ padding);
    return differs == 0 ? padding : 0;
}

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

Decryptor::Decryptor(const unsigned char* header, const std::string& password,
                     const FileSettings& settings)
    : m_settings(settings), m_cipher(cipherOf(settings.cipher))
{
    // The longest key and its IV: the others are their start.
    const EVP_CIPHER* longest = EVP_aes_256_cbc();
    if (m_cipher == nullptr || !hasLengths(longest, kMaxKeyLength)) {
        m_status = Outcome::failed(Failure::badKeyIv, kBadKeyIv);
        return;
    }
    m_keyLength = static_cast<std::size_t>(EVP_CIPHER_key_length(m_cipher));
    // A failed derivation would leave an all-zero key, so it is an error instead.
    if (!derive(header + kMagicLength, password, settings, m_keyMaterial))
        m_status = Outcome::failed(Failure::outOfMemory, kFatalError);
}

Decryptor::Decryptor(const Decryptor& derived, Cipher cipher)
    : m_settings(derived.m_settings), m_cipher(cipherOf(cipher)), m_status(derived.m_status)
{
    m_settings.cipher = cipher;
    std::memcpy(m_keyMaterial, derived.m_keyMaterial, sizeof m_keyMaterial);
    if (m_cipher == nullptr)
        m_status = Outcome::failed(Failure::badKeyIv, kBadKeyIv);
    else
        m_keyLength = static_cast<std::size_t>(EVP_CIPHER_key_length(m_cipher));
}

Decryptor::~Decryptor() { OPENSSL_cleanse(m_keyMaterial, sizeof m_keyMaterial); }

Outcome Decryptor::checkEnd(std::uint64_t ciphertextLength, const unsigned char* tail,
                            std::size_t* lastLength) const
{
    unsigned char plaintext[kBlockLength];
    std::size_t length = 0;
    const Outcome answer = decryptEnd(ciphertextLength, tail, plaintext, &length);
    OPENSSL_cleanse(plaintext, sizeof plaintext);
    if (answer.succeeded() && lastLength != nullptr)
        *lastLength = length;
    return answer;
}

Outcome Decryptor::decryptEnd(std::uint64_t ciphertextLength, const unsigned char* tail,
                              unsigned char* plaintext, std::size_t* lastLength) const
{
    if (ciphertextLength == 0 || ciphertextLength % kBlockLength != 0)
        return Outcome::failed(Failure::wrongPassword, kWrongPassword);
    // In CBC the last block decrypts with the block before it as its IV (the derived IV when it is
    // the only one), so its padding is known before the rest is read.
    const bool oneBlock = ciphertextLength == kBlockLength;
    const unsigned char* lastIv = oneBlock ? iv() : tail;
    const unsigned char* lastBlock = oneBlock ? tail : tail + kBlockLength;
    const Outcome raw = decryptBlock(lastIv, lastBlock, plaintext);
    if (!raw.succeeded())
        return raw;
    const std::size_t padding = paddingOf(plaintext);
    if (padding == 0)
        return Outcome::failed(Failure::wrongPassword, kWrongPassword);
    *lastLength = kBlockLength - padding;
    return Outcome::ok();
}

Outcome Decryptor::decryptFirstBlock(const unsigned char* ciphertext,
                                     unsigned char* plaintext) const
{
    return decryptBlock(iv(), ciphertext, plaintext);
}

// Decrypts one block with this key and `iv`, padding and all.
Outcome Decryptor::decryptBlock(const unsigned char* iv, const unsigned char* block,
                                unsigned char* plaintext) const
{
    if (!m_status.succeeded())
        return m_status;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        return Outcome::failed(Failure::outOfMemory, kFatalError);
    int written = 0;
    Outcome answer = Outcome::ok();
    if (EVP_DecryptInit_ex(context, m_cipher, nullptr, key(), iv) != 1)
        answer = Outcome::failed(Failure::outOfMemory, kBadKeyIv);
    else if (EVP_CIPHER_CTX_set_padding(context, 0) != 1 ||
             EVP_DecryptUpdate(context, plaintext, &written, block,
                               static_cast<int>(kBlockLength)) != 1 ||
             written != static_cast<int>(kBlockLength))
        answer = Outcome::failed(Failure::wrongPassword, kWrongPassword);
    EVP_CIPHER_CTX_free(context);
    return answer;
}

BlockDecryption::BlockDecryption(const Decryptor& decryptor) : m_context(EVP_CIPHER_CTX_new())
{
    if (m_context == nullptr)
        m_status = Outcome::failed(Failure::outOfMemory, kFatalError);
    else if (EVP_DecryptInit_ex(m_context, decryptor.cipher(), nullptr, decryptor.key(),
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
