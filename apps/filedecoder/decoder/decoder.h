// Decoder for files in OpenSSL's salted password format: "Salted__", an 8-byte salt, then
// AES-256-CBC ciphertext whose key and IV come from PBKDF2-HMAC-SHA1 (10000 iterations); and, for
// the file layer, the other settings openssl enc writes it in (base/filesettings.h).
// Pure computation: no user interface, no file access, no logging, no state between calls.
#pragma once

#include "base/filesettings.h"
#include "base/outcome.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_cipher_ctx_st;  // libcrypto's cipher context
struct evp_cipher_st;      // libcrypto's cipher description

// A whole file's bytes. A string, so that decoding can hand the same storage back as the plaintext.
using ByteBuffer = std::string;

struct DecodeResult {
    // True: text is the plaintext, byte for byte. False: text is one of the fixed failure messages.
    bool success;
    std::string text;
};

// Decodes the whole content of an encoded file with the password (its bytes before the first zero
// byte), through the same steps as a file decoded piece by piece (namespace decoding). Both
// arguments are taken by value; a caller that no longer needs its buffer moves it in, and the
// plaintext then reuses its storage. Fails as the steps below do: not encoded, wrong password,
// no cipher for the key (badKeyIv) or out of memory (Failure).
DecodeResult decodeContent(ByteBuffer content, std::string password);

// Decoding a file in steps, for callers that read it themselves: the header first, then the last two
// cipher blocks (which alone decide whether the password is refused), then every block in order.
namespace decoding {

constexpr std::size_t kHeaderLength = 16;  // "Salted__" and the salt
constexpr std::size_t kBlockLength = 16;
constexpr std::size_t kTailLength = 2 * kBlockLength;

// Whether the file's first bytes (`available` of them, at most kHeaderLength are looked at) are an
// encoded file's header; else messages::kNotEncoded.
Outcome checkHeader(const unsigned char* head, std::size_t available);
// Whether the first bytes of a stream that is still coming (`available` of them) may yet begin an
// encoded file's header; else messages::kNotEncoded, without waiting for the rest.
Outcome checkHeaderSoFar(const unsigned char* head, std::size_t available);

// The key and IV of one file, derived once from its header and the password in the file's
// settings, and wiped at the end. One derivation serves the three ciphers: it makes the longest key
// and IV (AES-256's, 48 bytes), and the shorter keys are its first bytes with their IV right after,
// as openssl enc derives them for those ciphers itself.
class Decryptor {
public:
    Decryptor(const unsigned char* header, const std::string& password,
              const FileSettings& settings = kOwnSettings);
    // The same key material for another cipher: the settings of `derived` with `cipher`, without
    // deriving again.
    Decryptor(const Decryptor& derived, Cipher cipher);
    ~Decryptor();
    Decryptor(const Decryptor&) = delete;
    Decryptor& operator=(const Decryptor&) = delete;

    // Whether the key is ready; else the failure.
    const Outcome& status() const { return m_status; }
    const FileSettings& settings() const { return m_settings; }

    // What the ciphertext's length and its last bytes (`tail`: its last min(length, kTailLength)
    // bytes) decide without the rest: messages::kWrongPassword for an empty or cut ciphertext or a
    // last block without valid padding; success when the full decryption will succeed. Then
    // *lastLength (when given) is how many plaintext bytes the last block holds (0 to 15).
    Outcome checkEnd(std::uint64_t ciphertextLength, const unsigned char* tail,
                     std::size_t* lastLength = nullptr) const;
    // The same, with the last block's plaintext in `plaintext` (room for kBlockLength bytes; its
    // first *lastLength bytes are the plaintext's last bytes, the rest is padding).
    Outcome decryptEnd(std::uint64_t ciphertextLength, const unsigned char* tail,
                       unsigned char* plaintext, std::size_t* lastLength) const;
    // Decrypts the ciphertext's first block (kBlockLength bytes) into `plaintext`, padding and all.
    Outcome decryptFirstBlock(const unsigned char* ciphertext, unsigned char* plaintext) const;

    const evp_cipher_st* cipher() const { return m_cipher; }
    const unsigned char* key() const { return m_keyMaterial; }
    const unsigned char* iv() const { return m_keyMaterial + m_keyLength; }

    static constexpr std::size_t kMaxKeyLength = 32;
    static constexpr std::size_t kIvLength = 16;

private:
    Outcome decryptBlock(const unsigned char* iv, const unsigned char* block,
                         unsigned char* plaintext) const;

    unsigned char m_keyMaterial[kMaxKeyLength + kIvLength] = {};
    FileSettings m_settings;
    const evp_cipher_st* m_cipher = nullptr;
    std::size_t m_keyLength = kMaxKeyLength;
    Outcome m_status = Outcome::ok();
};

// One ciphertext decrypted in order, in place: every block but the last through update(), then the
// last one through finish(), which checks and removes the padding.
class BlockDecryption {
public:
    explicit BlockDecryption(const Decryptor& decryptor);
    ~BlockDecryption();
    BlockDecryption(const BlockDecryption&) = delete;
    BlockDecryption& operator=(const BlockDecryption&) = delete;

    // Whether it is ready; else the failure.
    const Outcome& status() const { return m_status; }

    // Decrypts `length` bytes (a multiple of kBlockLength) in place; kWrongPassword when the
    // library refuses.
    Outcome update(unsigned char* blocks, std::size_t length);

    // Decrypts the last block into `out` (room for kBlockLength bytes) without its padding, and sets
    // *written to the plaintext bytes written (0 to 15); kWrongPassword when the padding is not valid.
    Outcome finish(const unsigned char* lastBlock, unsigned char* out, std::size_t* written);

private:
    evp_cipher_ctx_st* m_context;
    Outcome m_status = Outcome::ok();
};

// Plaintext decrypted from a piece of ciphertext: valid until the next piece is decrypted.
struct PlaintextPiece {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// One ciphertext of known length (a positive multiple of kBlockLength, as checkEnd() makes sure)
// decrypted in order, a piece at a time, by a caller that reads it itself: every block but the last
// in pieces of at most `pieceLength` bytes (a multiple of kBlockLength), in place; then the last
// block, without its padding, into storage of its own that is wiped when this goes.
class PieceDecryption {
public:
    PieceDecryption(const Decryptor& decryptor, std::uint64_t ciphertextLength,
                    std::uint64_t pieceLength);
    ~PieceDecryption();
    PieceDecryption(const PieceDecryption&) = delete;
    PieceDecryption& operator=(const PieceDecryption&) = delete;

    // Whether it is ready; else the failure.
    const Outcome& status() const { return m_blocks.status(); }

    // Whether the next piece is the last block.
    bool nextIsLast() const { return m_done == m_bodyLength; }
    // The ciphertext bytes decrypted so far, the last block aside.
    std::uint64_t done() const { return m_done; }
    // The ciphertext bytes of the next piece.
    std::size_t nextLength() const;

    // Decrypts the next piece, nextLength() bytes at `ciphertext`, into *plaintext;
    // messages::kWrongPassword when the library refuses or the last block's padding is not valid.
    Outcome decryptNext(unsigned char* ciphertext, PlaintextPiece* plaintext);

private:
    BlockDecryption m_blocks;
    std::uint64_t m_bodyLength;  // every block but the last
    std::uint64_t m_pieceLength;
    std::uint64_t m_done = 0;
    unsigned char m_last[kBlockLength] = {};
};

}  // namespace decoding
