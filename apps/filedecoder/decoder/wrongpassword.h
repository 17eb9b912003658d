// Telling a wrong password that got past the padding check from a right one.
//
// A wrong password decrypts every block to random bytes. About one time in 256 the last block then
// happens to end in valid padding, almost always the single byte 01 (255 times in 256), and the
// decryption "succeeds" with random bytes. A right password's plaintext is rarely like that: text
// and most binary data are far from random, and the data that is close to it (archives, compressed
// and encrypted data, media) starts with its format's signature (contentkind.h).
#pragma once

#include "decoder/contentkind.h"

#include <cstddef>

namespace decoding {

// How much of the plaintext's start is judged: enough to tell text and data from random bytes with
// near certainty, little enough to decrypt at once when the file is checked.
constexpr std::size_t kJudgedLength = 4096;

// How much likelier the bytes are under the likeliest of a few models of data than as random bytes,
// as a natural logarithm: text in one-byte character sets (mostly ASCII, or mostly letters above
// it), in UTF-8 and in the double-byte sets of East Asia, and data that repeats its byte values more
// than random bytes do (a model that learns their counts as it reads, which binary data, UTF-16 and
// any skewed bytes fit). Random bytes score below 0 at any length, by about 0.7 a byte; text and
// data score above it.
double evidenceOfData(const unsigned char* bytes, std::size_t length);

// How much likelier two pieces of a plaintext are, together, as text of one kind than as random
// bytes, as a natural logarithm: under the likeliest of the models of text above (one-byte sets,
// UTF-8, double-byte sets), not those of data, which bytes that are merely not random fit too.
// `last` may start anywhere in the text (inside a character).
double evidenceOfText(const unsigned char* first, std::size_t firstLength,
                      const unsigned char* last, std::size_t lastLength);

// Whether the bytes could well be random bytes: their evidence of data is below the bar, which
// random bytes pass (measured with bench/wrong-password-rates.sh) 2.3% of the time at 15 bytes and
// about 0.08% from 63 bytes on.
bool looksLikeRandomBytes(const unsigned char* bytes, std::size_t length);

// Whether a plaintext that decrypted with valid padding is far more likely a wrong password's than
// the right one's: its padding is a single byte, and its start (its first min(kJudgedLength, its
// length) bytes, `length` of them here) bears no known file signature and looks like random bytes.
// Random bytes are judged so almost always (97.3% of lucky wrong keys at 15 bytes, 99.4% to 99.5%
// at 111 and 4,095, by bench/wrong-password-rates.sh); text and data practically never. A right password is
// judged so on data that looks random without a known signature (compressed data without a header,
// say), when its padding is a single byte (one time in 16).
bool looksLikeWrongPassword(const unsigned char* start, std::size_t length,
                            std::size_t paddingLength);

}  // namespace decoding
