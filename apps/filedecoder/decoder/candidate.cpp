#include "decoder/candidate.h"

#include "decoder/contentkind.h"
#include "decoder/decoder.h"
#include "decoder/wrongpassword.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// What the ends must show, as a natural logarithm: about 22,000 times likelier a right password's
// than a wrong one's. Measured with bench/wrong-password-rates.sh (10^7 wrong passwords, random
// keys for each of the 17 other common settings), a wrong password then fits one of them 2.2 times
// in 10^6 at 15 bytes of plaintext and 0.7 to 0.8 times from 63 bytes on (at most 3.3 and 1.6 in
// 10^6, at 95%), where the aim is one in 10^5. The first 15 bytes of the sample files (text, scripts,
// programs) all fit: 15 printable ASCII bytes without a space score 10.0. A file signature needs
// three bytes or more; two alone are too common in random bytes.
constexpr double kEvidenceNeeded = 10.0;

const double kLogOf256 = std::log(256.0);
const double kLogOf2 = std::log(2.0);

// What a signature of so many bits says: random bytes bear it about 2^-bits of the time, and one
// of them about as many times more often as there are, each as strong.
double signatureEvidence(std::size_t bits)
{
    return static_cast<double>(bits) * kLogOf2 -
           std::log(static_cast<double>(std::size(decoding::kFileSignatures)));
}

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
    const double start = bits == 0 ? text : std::max(text, signatureEvidence(bits));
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
