// Decoder for files in OpenSSL's salted password format: "Salted__", an 8-byte salt, then
// AES-256-CBC ciphertext whose key and IV come from PBKDF2-HMAC-SHA1 (10000 iterations).
// Pure computation: no user interface, no file access, no logging, no state between calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A whole file's bytes.
using ByteBuffer = std::vector<unsigned char>;

struct DecodeResult {
    // True: text is the plaintext, byte for byte. False: text is one of the fixed failure messages.
    bool success;
    std::string text;
};

// Decodes the whole content of an encoded file with the password (its bytes before the first zero
// byte). Both arguments are taken by value; a caller that no longer needs its buffer moves it in.
// Failure messages: messages::kNotEncoded, kFatalError, kBadKeyIv, kWrongPassword.
DecodeResult decodeContent(ByteBuffer content, std::string password);

namespace decoder_detail {

// decodeContent with the ciphertext fed to the cipher in pieces of at most maxUpdateLength bytes
// (at least 1; decodeContent uses INT_MAX, the largest count one libcrypto update call accepts). Exposed so that piecewise and one-call decryption can be compared on small input.
DecodeResult decodeContentInPieces(ByteBuffer content, std::string password,
                                   std::size_t maxUpdateLength);

}  // namespace decoder_detail
