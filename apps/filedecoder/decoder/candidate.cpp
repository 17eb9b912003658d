#include "decoder/candidate.h"

#include "decoder/contentkind.h"
#include "decoder/decoder.h"
#include "decoder/wrongpassword.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>

namespace {

// What the ends must show, as a natural logarithm: about 160,000 times likelier a right password's
// than a wrong one's. Measured with bench/wrong-password-rates.sh (random keys on random
// ciphertexts), a wrong password then fits one of the 17 other common settings ... ; text of 15
// bytes with two spaces in it scores about 14, and a file signature of three bytes or more is enough.
constexpr double kEvidenceNeeded = 12.0;

const double kLogOf256 = std::log(256.0);
const double kLogOf2 = std::log(2.0);

// Wipes a block of plaintext when it goes.
struct WipedBlock {
    unsigned char bytes[decoding::kBlockLength] = {};
    ~WipedBlock() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

}  // namespace

namespace decoding {

double evidenceOfRightPassword(const PlaintextEnds& ends)
{
    const double text = evidenceOfText(ends.first, ends.firstLength, ends.last, ends.lastLength);
    const std::size_t bits = signatureBits(ends.first, ends.firstLength);
    const double start = bits == 0 ? text : std::max(text, static_cast<double>(bits) * kLogOf2);
    return start + static_cast<double>(ends.paddingLength - 1) * kLogOf256;
}

bool showsRightPassword(const PlaintextEnds& ends)
{
    return evidenceOfRightPassword(ends) >= kEvidenceNeeded;
}

bool fitsCiphertext(const Decryptor& decryptor, std::uint64_t ciphertextLength,
                    const unsigned char* firstBlock, const unsigned char* tail)
{
    WipedBlock last;
    std::size_t lastLength = 0;
    if (!decryptor.decryptEnd(ciphertextLength, tail, last.bytes, &lastLength).succeeded())
        return false;
    PlaintextEnds ends;
    ends.paddingLength = kBlockLength - lastLength;
    if (ciphertextLength == kBlockLength) {
        ends.first = last.bytes;
        ends.firstLength = lastLength;
        return showsRightPassword(ends);
    }
    WipedBlock first;
    if (!decryptor.decryptFirstBlock(firstBlock, first.bytes).succeeded())
        return false;
    ends.first = first.bytes;
    ends.firstLength = kBlockLength;
    ends.last = last.bytes;
    ends.lastLength = lastLength;
    return showsRightPassword(ends);
}

}  // namespace decoding
