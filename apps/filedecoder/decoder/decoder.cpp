#include "decoder.h"

#include "messages.h"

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
using decoding::kBlockLength;
using decoding::kHeaderLength;
using decoding::kTailLength;

constexpr char kMagic[] = {'S', 'a', 'l', 't', 'e', 'd', '_', '_'};
constexpr std::size_t kMagicLength = sizeof kMagic;
constexpr int kSaltLength = 8;
constexpr int kIterations = 10000;
// The ciphertext is decrypted in place and moved in pieces of this size: a multiple of the block
// length that stays in the cache between the two.
constexpr std::size_t kPieceLength = 256 * 1024;
// Counts passed to libcrypto are ints: one update call takes at most this many bytes, a multiple
// of the block length with room to spare.
constexpr std::size_t kMaxUpdateLength = std::size_t{1} << 30;

// Wipes a secret when it goes out of scope, on every path out of the call.
class ScopedCleanse {
public:
    ScopedCleanse(void* data, std::size_t length) : m_data(data), m_length(length) {}
    ~ScopedCleanse() { OPENSSL_cleanse(m_data, m_length); }
    ScopedCleanse(const ScopedCleanse&) = delete;
    ScopedCleanse& operator=(const ScopedCleanse&) = delete;

private:
    void* m_data;
    std::size_t m_length;
};

DecodeResult failure(const char* message) { return DecodeResult{false, message}; }

unsigned char* bytesOf(std::string& text) { return reinterpret_cast<unsigned char*>(&text[0]); }

// Decrypts the ciphertext at `data` in place, `piece` bytes at a time, moving each decrypted piece
// `shift` bytes towards the front. The last block is checked before anything else is decrypted.
std::int64_t decryptPieces(const decoding::Decryptor& decryptor, unsigned char* data,
                           std::size_t length, std::size_t shift, std::size_t piece,
                           decoding::Progress* progress, const char** error)
{
    *error = decryptor.checkEnd(length, data + length - std::min(length, kTailLength));
    if (*error != nullptr)
        return -1;
    decoding::BlockDecryption blocks(decryptor);
    *error = blocks.error();
    if (*error != nullptr)
        return -1;

    const std::size_t body = length - kBlockLength;
    std::size_t done = 0;
    bool complete = true;
    while (done < body) {
        const std::size_t now = std::min(piece, body - done);
        if (!blocks.update(data + done, now)) {
            *error = kWrongPassword;
            complete = false;
            break;
        }
        if (shift != 0)
            std::memmove(data + done - shift, data + done, now);
        done += now;
        if (progress != nullptr && !progress->advanced(done)) {
            complete = false;
            break;
        }
    }
    unsigned char last[kBlockLength];
    const ScopedCleanse lastWipe(last, sizeof last);
    const int lastLength = complete ? blocks.finish(data + body, last) : -1;
    if (lastLength < 0) {
        if (complete)
            *error = kWrongPassword;
        // What did decrypt may be real plaintext: do not leave it in memory.
        OPENSSL_cleanse(data - shift, length + shift);
        return -1;
    }
    std::memcpy(data + body - shift, last, static_cast<std::size_t>(lastLength));
    return static_cast<std::int64_t>(body) + lastLength;
}

DecodeResult decodeWithPieces(ByteBuffer content, std::string password, std::size_t piece)
{
    const ScopedCleanse passwordWipe(&password[0], password.size());
    unsigned char* bytes = bytesOf(content);
    if (decoding::checkHeader(bytes, content.size()) != nullptr)
        return failure(kNotEncoded);
    const decoding::Decryptor decryptor(bytes, password);
    if (decryptor.error() != nullptr)
        return failure(decryptor.error());
    const char* error = nullptr;
    const std::int64_t plaintextLength = decryptPieces(
        decryptor, bytes + kHeaderLength, content.size() - kHeaderLength, kHeaderLength, piece,
        nullptr, &error);
    if (plaintextLength < 0)
        return failure(error);
    content.resize(static_cast<std::size_t>(plaintextLength));
    return DecodeResult{true, std::move(content)};
}

}  // namespace

namespace decoding {

void wipeMemory(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

void wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

const char* checkHeader(const unsigned char* head, std::size_t available)
{
    // A header shorter than magic plus salt is no encoded file: there is no salt to derive from.
    if (available < kHeaderLength || std::memcmp(head, kMagic, kMagicLength) != 0)
        return kNotEncoded;
    return nullptr;
}

Decryptor::Decryptor(const unsigned char* header, const std::string& password)
{
    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    const int keyLength = EVP_CIPHER_key_length(cipher);
    const int ivLength = EVP_CIPHER_iv_length(cipher);
    const EVP_MD* digest = EVP_sha1();
    if (keyLength != static_cast<int>(kKeyLength) || ivLength != static_cast<int>(kIvLength)) {
        m_error = kBadKeyIv;
        return;
    }
    // The password is measured up to its first zero byte (length -1). A failed derivation would
    // leave an all-zero key, so it is an error instead.
    if (PKCS5_PBKDF2_HMAC(password.c_str(), -1, header + kMagicLength, kSaltLength, kIterations,
                          digest, keyLength + ivLength, m_keyMaterial) != 1)
        m_error = kFatalError;
}

Decryptor::~Decryptor() { OPENSSL_cleanse(m_keyMaterial, sizeof m_keyMaterial); }

const char* Decryptor::checkEnd(std::uint64_t ciphertextLength, const unsigned char* tail,
                                int* lastLength) const
{
    if (ciphertextLength == 0 || ciphertextLength % kBlockLength != 0)
        return kWrongPassword;
    // In CBC the last block decrypts with the block before it as its IV (the derived IV when it is
    // the only one), so its padding is known before the rest is read.
    const bool oneBlock = ciphertextLength == kBlockLength;
    const unsigned char* lastIv = oneBlock ? iv() : tail;
    const unsigned char* lastBlock = oneBlock ? tail : tail + kBlockLength;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        return kFatalError;
    unsigned char out[2 * kBlockLength];
    int updated = 0;
    int finished = 0;
    const char* answer = nullptr;
    if (EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key(), lastIv) != 1)
        answer = kBadKeyIv;
    else if (EVP_DecryptUpdate(context, out, &updated, lastBlock, static_cast<int>(kBlockLength)) != 1 ||
             EVP_DecryptFinal_ex(context, out + updated, &finished) != 1)
        answer = kWrongPassword;
    else if (lastLength != nullptr)
        *lastLength = updated + finished;
    OPENSSL_cleanse(out, sizeof out);
    EVP_CIPHER_CTX_free(context);
    return answer;
}

std::int64_t Decryptor::decryptInPlace(unsigned char* data, std::size_t length, std::size_t shift,
                                       Progress* progress, const char** error) const
{
    return decryptPieces(*this, data, length, shift, kPieceLength, progress, error);
}

BlockDecryption::BlockDecryption(const Decryptor& decryptor) : m_context(EVP_CIPHER_CTX_new())
{
    if (m_context == nullptr)
        m_error = kFatalError;
    else if (EVP_DecryptInit_ex(m_context, EVP_aes_256_cbc(), nullptr, decryptor.key(),
                                decryptor.iv()) != 1)
        m_error = kBadKeyIv;
    else  // every block but the last has no padding; finish() turns it on for the last one
        EVP_CIPHER_CTX_set_padding(m_context, 0);
}

BlockDecryption::~BlockDecryption() { EVP_CIPHER_CTX_free(m_context); }

bool BlockDecryption::update(unsigned char* blocks, std::size_t length)
{
    for (std::size_t done = 0; done < length;) {
        const std::size_t now = std::min(length - done, kMaxUpdateLength);
        int written = 0;
        if (EVP_DecryptUpdate(m_context, blocks + done, &written, blocks + done, static_cast<int>(now)) != 1 ||
            static_cast<std::size_t>(written) != now)
            return false;
        done += now;
    }
    return true;
}

int BlockDecryption::finish(const unsigned char* lastBlock, unsigned char* out)
{
    int updated = 0;
    int finished = 0;
    EVP_CIPHER_CTX_set_padding(m_context, 1);
    if (EVP_DecryptUpdate(m_context, out, &updated, lastBlock, static_cast<int>(kBlockLength)) != 1 ||
        EVP_DecryptFinal_ex(m_context, out + updated, &finished) != 1)
        return -1;
    return updated + finished;
}

}  // namespace decoding

namespace decoder_detail {

DecodeResult decodeContentInPieces(ByteBuffer content, std::string password, std::size_t pieceLength)
{
    const std::size_t blocks = std::max<std::size_t>(pieceLength / kBlockLength, 1);
    return decodeWithPieces(std::move(content), std::move(password), blocks * kBlockLength);
}

}  // namespace decoder_detail

DecodeResult decodeContent(ByteBuffer content, std::string password)
{
    return decodeWithPieces(std::move(content), std::move(password), kPieceLength);
}
