#include "decoder.h"

#include "bigbuffer.h"
#include "messages.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

namespace {

using namespace messages;

constexpr char kMagic[] = {'S', 'a', 'l', 't', 'e', 'd', '_', '_'};
constexpr std::size_t kMagicLength = sizeof kMagic;
constexpr std::size_t kSaltLength = 8;
constexpr std::size_t kHeaderLength = kMagicLength + kSaltLength;
constexpr int kIterations = 10000;
// Counts passed to libcrypto are signed 32-bit ints.
constexpr std::size_t kMaxUpdateLength = INT_MAX;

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

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

DecodeResult failure(const char* message) { return DecodeResult{false, message}; }

bool startsWithMagic(const ByteBuffer& content)
{
    return content.size() >= kMagicLength &&
           std::memcmp(content.data(), kMagic, kMagicLength) == 0;
}

unsigned char* bytesOf(std::string& text) { return reinterpret_cast<unsigned char*>(&text[0]); }

// Runs the update step over the whole ciphertext, at most maxUpdateLength bytes per call, and adds
// the bytes written to *written. Decryption writes whole blocks only and never gets ahead of its
// input, so the output never outgrows a buffer as long as the ciphertext.
bool decryptUpdate(EVP_CIPHER_CTX* context, const unsigned char* ciphertext, std::size_t length,
                   unsigned char* out, std::size_t maxUpdateLength, std::size_t* written)
{
    std::size_t consumed = 0;
    do {
        const std::size_t piece = std::min(length - consumed, maxUpdateLength);
        int pieceWritten = 0;
        if (EVP_DecryptUpdate(context, out + *written, &pieceWritten, ciphertext + consumed,
                              static_cast<int>(piece)) != 1)
            return false;
        consumed += piece;
        *written += static_cast<std::size_t>(pieceWritten);
    } while (consumed < length);
    return true;
}

}  // namespace

namespace decoder_detail {

DecodeResult decodeContentInPieces(ByteBuffer content, std::string password,
                                   std::size_t maxUpdateLength)
{
    const ScopedCleanse passwordWipe(&password[0], password.size());

    // A header shorter than magic plus salt is no encoded file: there is no salt to derive from.
    if (!startsWithMagic(content) || content.size() < kHeaderLength)
        return failure(kNotEncoded);
    const unsigned char* salt = content.data() + kMagicLength;
    const unsigned char* ciphertext = content.data() + kHeaderLength;
    const std::size_t ciphertextLength = content.size() - kHeaderLength;

    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    const int keyLength = EVP_CIPHER_key_length(cipher);
    const int ivLength = EVP_CIPHER_iv_length(cipher);
    const EVP_MD* digest = EVP_sha1();

    std::array<unsigned char, EVP_MAX_KEY_LENGTH + EVP_MAX_IV_LENGTH> keyMaterial{};
    const ScopedCleanse keyMaterialWipe(keyMaterial.data(), keyMaterial.size());
    // The password is measured up to its first zero byte (length -1). A failed derivation would
    // leave an all-zero key, so it ends the call instead.
    if (PKCS5_PBKDF2_HMAC(password.c_str(), -1, salt, static_cast<int>(kSaltLength), kIterations,
                          digest, keyLength + ivLength, keyMaterial.data()) != 1)
        return failure(kFatalError);
    const unsigned char* key = keyMaterial.data();
    const unsigned char* iv = keyMaterial.data() + keyLength;

    const CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return failure(kFatalError);
    if (EVP_DecryptInit_ex(context.get(), cipher, nullptr, key, iv) != 1)
        return failure(kBadKeyIv);

    DecodeResult result{true, std::string()};
    resizeLargeBuffer(result.text, ciphertextLength);
    std::size_t written = 0;
    int finalWritten = 0;
    if (!decryptUpdate(context.get(), ciphertext, ciphertextLength, bytesOf(result.text),
                       maxUpdateLength, &written) ||
        EVP_DecryptFinal_ex(context.get(), bytesOf(result.text) + written, &finalWritten) != 1) {
        // What did decrypt may be real plaintext of a damaged file: do not leave it in freed memory.
        OPENSSL_cleanse(bytesOf(result.text), result.text.size());
        return failure(kWrongPassword);
    }
    result.text.resize(written + static_cast<std::size_t>(finalWritten));
    return result;
}

}  // namespace decoder_detail

DecodeResult decodeContent(ByteBuffer content, std::string password)
{
    return decoder_detail::decodeContentInPieces(std::move(content), std::move(password),
                                                 kMaxUpdateLength);
}
