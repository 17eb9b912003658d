// Decoder for files in OpenSSL's salted password format: "Salted__", an 8-byte salt, then
// AES-256-CBC ciphertext whose key and IV come from PBKDF2-HMAC-SHA1 (10000 iterations).
// Pure computation: no user interface, no file access, no logging, no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_cipher_ctx_st;  // libcrypto's cipher context

// A whole file's bytes. A string, so that decoding can hand the same storage back as the plaintext
// and a file is held in memory once.
using ByteBuffer = std::string;

struct DecodeResult {
    // True: text is the plaintext, byte for byte. False: text is one of the fixed failure messages.
    bool success;
    std::string text;
};

// Decodes the whole content of an encoded file with the password (its bytes before the first zero
// byte). Both arguments are taken by value; a caller that no longer needs its buffer moves it in,
// and the plaintext then reuses its storage. Failure messages: messages::kNotEncoded, kFatalError,
// kBadKeyIv, kWrongPassword.
DecodeResult decodeContent(ByteBuffer content, std::string password);

// Overwriting secrets (a plaintext, a password) before their memory is let go.
namespace decoding {
void wipeMemory(void* data, std::size_t size);
// Wipes the text's bytes and empties it.
void wipe(std::string& text);
}  // namespace decoding

// Decoding a file in steps, for callers that read it themselves: the header first, then the last two
// cipher blocks (which alone decide whether the password is refused), then the rest.
namespace decoding {

constexpr std::size_t kHeaderLength = 16;  // "Salted__" and the salt
constexpr std::size_t kBlockLength = 16;
constexpr std::size_t kTailLength = 2 * kBlockLength;

// Null when the file's first bytes (`available` of them, at most kHeaderLength are looked at) are an
// encoded file's header, else messages::kNotEncoded.
const char* checkHeader(const unsigned char* head, std::size_t available);

// Reports how far a long decryption got; returns false to stop it.
class Progress {
public:
    virtual ~Progress() = default;
    virtual bool advanced(std::uint64_t done) = 0;
};

// The key and IV of one file, derived once from its header and the password, and wiped at the end.
class Decryptor {
public:
    Decryptor(const unsigned char* header, const std::string& password);
    ~Decryptor();
    Decryptor(const Decryptor&) = delete;
    Decryptor& operator=(const Decryptor&) = delete;

    // Null when the key is ready, else the failure message.
    const char* error() const { return m_error; }

    // What the ciphertext's length and its last bytes (`tail`: its last min(length, kTailLength)
    // bytes) decide without the rest: messages::kWrongPassword for an empty or cut ciphertext or a
    // last block without valid padding, null when the full decryption will succeed. Then
    // *lastLength (when given) is how many plaintext bytes the last block holds (0 to 15).
    const char* checkEnd(std::uint64_t ciphertextLength, const unsigned char* tail,
                         int* lastLength = nullptr) const;

    // Decrypts a whole ciphertext of `length` bytes that starts at `data`, in place, and moves the
    // plaintext `shift` bytes towards the front (0 keeps it where the ciphertext was). Returns the
    // plaintext's length, or -1 with the failure message in *error, or with a null *error when
    // `progress` (may be null) stopped it. After a failure the buffer is wiped.
    std::int64_t decryptInPlace(unsigned char* data, std::size_t length, std::size_t shift,
                                Progress* progress, const char** error) const;

    const unsigned char* key() const { return m_keyMaterial; }
    const unsigned char* iv() const { return m_keyMaterial + kKeyLength; }

    static constexpr std::size_t kKeyLength = 32;
    static constexpr std::size_t kIvLength = 16;

private:
    unsigned char m_keyMaterial[kKeyLength + kIvLength] = {};
    const char* m_error = nullptr;
};

// One ciphertext decrypted piece by piece, in place: every block but the last through update(),
// then the last one through finish(), which checks and removes the padding.
class BlockDecryption {
public:
    explicit BlockDecryption(const Decryptor& decryptor);
    ~BlockDecryption();
    BlockDecryption(const BlockDecryption&) = delete;
    BlockDecryption& operator=(const BlockDecryption&) = delete;

    // Null when ready, else the failure message.
    const char* error() const { return m_error; }

    // Decrypts `length` bytes (a multiple of kBlockLength) in place; false when the library refuses.
    bool update(unsigned char* blocks, std::size_t length);

    // Decrypts the last block into `out` (room for kBlockLength bytes) without its padding. Returns
    // the plaintext bytes written (0 to 15), or -1 when the padding is not valid.
    int finish(const unsigned char* lastBlock, unsigned char* out);

private:
    evp_cipher_ctx_st* m_context;
    const char* m_error = nullptr;
};

}  // namespace decoding

namespace decoder_detail {

// decodeContent with the ciphertext decrypted in pieces of pieceLength bytes (rounded down to whole
// blocks, at least one); decodeContent uses 256 KiB. Exposed so that tests can compare piece sizes.
DecodeResult decodeContentInPieces(ByteBuffer content, std::string password, std::size_t pieceLength);

}  // namespace decoder_detail
