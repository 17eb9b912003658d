// Whether a password fits a file made with other settings than those tried: positive evidence of
// the right password in the two blocks that the check reads anyway, the first and the last.
//
// A wrong password's key decrypts both to random bytes. The right one gives valid padding, which
// random bytes have about one time in 256 (nearly always a single byte 01), and a start that is
// text or the signature of a file format, which random bytes seldom are: together, a wrong password
// fits the 17 other common settings about once in a million tries or less
// (bench/wrong-password-rates.sh). Bytes that are merely not random (the guard's models of data)
// are no evidence here: too many random blocks look a little like data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decoding {

class Decryptor;

// A plaintext as the check sees it: its first block and its last, nothing of what lies between.
struct PlaintextEnds {
    // The first block's plaintext bytes: the whole block, or where it is the last block too, its
    // bytes before the padding.
    const unsigned char* first = nullptr;
    std::size_t firstLength = 0;
    // The last block's bytes before its padding; none where the first block is the last.
    const unsigned char* last = nullptr;
    std::size_t lastLength = 0;
    std::size_t paddingLength = 1;  // 1 to 16
};

// How much likelier the ends are as a right password's plaintext than as a wrong one's, as a
// natural logarithm: their text (evidenceOfText), or the bits of the file signature the first block
// bears where they say more, plus what padding longer than one byte says (each byte of it is 256
// times rarer in random bytes; an empty plaintext is a whole block of it).
double evidenceOfRightPassword(const PlaintextEnds& ends);
// Whether that evidence is enough to name the settings.
bool showsRightPassword(const PlaintextEnds& ends);

// Whether the key fits the ciphertext of `ciphertextLength` bytes whose first block is `firstBlock`
// (read where there are at least two blocks) and whose last min(ciphertextLength, kTailLength)
// bytes are `tail`: valid padding, and enough evidence in its ends. Damaged ciphertext (empty, or
// not whole blocks) fits nothing.
bool fitsCiphertext(const Decryptor& decryptor, std::uint64_t ciphertextLength,
                    const unsigned char* firstBlock, const unsigned char* tail);

}  // namespace decoding
