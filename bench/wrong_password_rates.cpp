// How well the judgement of a plaintext's start (decoder/wrongpassword.h) tells wrong passwords that
// pass the padding check from right ones:
//   wrong_password_rates lucky N FILE.enc...  tries passwords "bench-wrong-1", ... on each encoded
//       file, as the decode command opens it, until N pass its padding check; how many were caught
//   wrong_password_rates keys N LENGTH...     the same with random keys instead of derived ones (no
//       key derivation, so N can be large), on random ciphertexts of each plaintext LENGTH
//   wrong_password_rates random N LENGTH...   random plaintexts of each LENGTH, with a single padding
//       byte, as a right password decodes them: how many are asked about
//   wrong_password_rates files SKIP FILE...   each file as a right password's plaintext with a single
//       padding byte, from its byte SKIP on (0: whole; more: without its format's header)
//   wrong_password_rates fits N LENGTH...     how often a wrong password fits one of the 17 other
//       common settings (decoder/candidate.h): N tries of 17 random keys each (no derivation), on a
//       random ciphertext of each plaintext LENGTH; the rate, with its 95% upper bound
//   wrong_password_rates fitting CUT FILE...  each file as a right password's plaintext in other
//       settings, whole (CUT 0) or its first CUT bytes: how many fit
//   wrong_password_rates corpus 0 -           the files named on standard input, one a line, each
//       cut to the longest start that leaves a single padding byte (15 bytes, 31, ...; shorter
//       files are left out): a line "asked PATH" or "saved PATH" each (bench/guard-corpus.sh)
// bench/wrong-password-rates.sh runs them all.
#include "decoder/candidate.h"
#include "decoder/decoder.h"
#include "decode/encodedfile.h"
#include "decoder/wrongpassword.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <wx/string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class NoProgress : public Progress {
public:
    bool advanced(std::uint64_t, std::uint64_t) override { return true; }
};

Bytes randomBytes(std::size_t size)
{
    Bytes bytes(size);
    if (size != 0 && RAND_bytes(bytes.data(), static_cast<int>(size)) != 1)
        std::abort();
    return bytes;
}

bool judged(const Bytes& plaintext, std::size_t padding)
{
    return decoding::looksLikeWrongPassword(plaintext.data(), plaintext.size(), padding);
}

void report(const std::string& what, unsigned caught, unsigned of, const std::string& more = "")
{
    std::printf("%-60s %6u of %6u (%.4f%%)%s\n", what.c_str(), caught, of, 100.0 * caught / of,
                more.c_str());
}

void luckyPasswords(unsigned wanted, const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        unsigned found = 0, caught = 0, tried = 0;
        while (found < wanted) {
            EncodedFile input;
            NoProgress progress;
            const std::string password = "bench-wrong-" + std::to_string(++tried);
            if (!input.open(wxString::FromUTF8(file), Streams::refused, password, progress)
                     .succeeded())
                continue;
            ++found;
            caught += input.likelyWrongPassword() ? 1U : 0U;
        }
        report("lucky wrong passwords caught: " + file, caught, found,
               ", " + std::to_string(tried) + " passwords tried");
    }
}

// Decrypts with padding off: the raw blocks.
Bytes decryptRaw(const Bytes& ciphertext, const unsigned char* key, const unsigned char* iv)
{
    Bytes out(ciphertext.size());
    int written = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_DecryptUpdate(context, out.data(), &written, ciphertext.data(),
                      static_cast<int>(ciphertext.size()));
    EVP_CIPHER_CTX_free(context);
    return out;
}

// The padding length of a decrypted last block, or 0 where it is not valid.
std::size_t paddingOf(const Bytes& plain)
{
    const std::size_t padding = plain.back();
    if (padding == 0 || padding > decoding::kBlockLength)
        return 0;
    for (std::size_t i = plain.size() - padding; i < plain.size(); ++i)
        if (plain[i] != padding)
            return 0;
    return padding;
}

void luckyKeys(unsigned wanted, const std::vector<std::size_t>& lengths)
{
    for (const std::size_t length : lengths) {
        const std::size_t blocks = length / decoding::kBlockLength + 1;
        const Bytes ciphertext = randomBytes(blocks * decoding::kBlockLength);
        const Bytes lastTwo(ciphertext.end() -
                                static_cast<std::ptrdiff_t>(std::min<std::size_t>(blocks, 2)) *
                                    static_cast<std::ptrdiff_t>(decoding::kBlockLength),
                            ciphertext.end());
        unsigned found = 0, caught = 0, longer = 0;
        unsigned long tried = 0;
        while (found < wanted) {
            ++tried;
            const Bytes keyIv = randomBytes(48);
            // The last block alone, with the block before it as its IV, as the check reads it.
            const Bytes last = blocks == 1 ? decryptRaw(lastTwo, keyIv.data(), keyIv.data() + 32)
                                           : decryptRaw(Bytes(lastTwo.begin() + 16, lastTwo.end()),
                                                        keyIv.data(), lastTwo.data());
            const std::size_t padding = paddingOf(last);
            if (padding == 0)
                continue;
            ++found;
            longer += padding > 1 ? 1U : 0U;
            Bytes plaintext = decryptRaw(ciphertext, keyIv.data(), keyIv.data() + 32);
            plaintext.resize(plaintext.size() - padding);
            caught += judged(plaintext, padding) ? 1U : 0U;
        }
        report("lucky random keys caught, plaintext of " + std::to_string(length) + " bytes",
               caught, found,
               ", " + std::to_string(longer) + " with longer padding, " + std::to_string(tried) +
                   " keys");
    }
}

void randomPlaintexts(unsigned count, const std::vector<std::size_t>& lengths)
{
    for (const std::size_t length : lengths) {
        unsigned asked = 0;
        for (unsigned i = 0; i < count; ++i)
            asked += judged(randomBytes(length), 1) ? 1U : 0U;
        report("right password asked, random bytes of " + std::to_string(length), asked, count);
    }
}

void filePlaintexts(std::size_t skip, const std::vector<std::string>& files)
{
    unsigned asked = 0, judgedFiles = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.size() <= skip)
            continue;
        ++judgedFiles;
        if (judged(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end()), 1)) {
            ++asked;
            std::printf("  asked: %s\n", file.c_str());
        }
    }
    report("right password asked, files from byte " + std::to_string(skip), asked, judgedFiles);
}

// The longest start of a file of `size` bytes that encrypts with a single padding byte: 16k + 15.
std::size_t cutToOnePaddingByte(std::size_t size)
{
    return size < decoding::kBlockLength - 1 ? 0 : size - (size + 1) % decoding::kBlockLength;
}

void corpusPlaintexts()
{
    std::string file;
    while (std::getline(std::cin, file)) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
        const std::size_t cut = cutToOnePaddingByte(size);
        if (!in || cut == 0)
            continue;
        Bytes start(std::min(cut, decoding::kJudgedLength));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(start.data()),
                     static_cast<std::streamsize>(start.size())))
            continue;
        // The judgement reads no further than its first kJudgedLength bytes: the cut's length
        // stands for the rest.
        const bool asked = decoding::looksLikeWrongPassword(start.data(), cut, 1);
        std::printf("%s %s\n", asked ? "asked" : "saved", file.c_str());
    }
}

// The other common settings' keys, as 6 derivations of 3 ciphers each but the own settings': the
// key lengths of each, the ciphers' key and IV the start of one derivation's 48 bytes.
struct CandidateCipher {
    const EVP_CIPHER* cipher;
    std::size_t keyLength;
    bool own;  // AES-256 of the first derivation stands for the settings tried
};

std::vector<CandidateCipher> candidateCiphers()
{
    std::vector<CandidateCipher> ciphers;
    for (int derivation = 0; derivation < 6; ++derivation) {
        ciphers.push_back({EVP_aes_256_cbc(), 32, derivation == 0});
        ciphers.push_back({EVP_aes_192_cbc(), 24, false});
        ciphers.push_back({EVP_aes_128_cbc(), 16, false});
    }
    return ciphers;
}

// Whether a random key of each candidate fits the ciphertext: its last block decrypted first, and
// where its padding is valid, the first block too, judged as the search judges them.
class FitTrials {
public:
    explicit FitTrials(const Bytes& ciphertext)
        : m_ciphertext(ciphertext), m_context(EVP_CIPHER_CTX_new()), m_ciphers(candidateCiphers())
    {
    }
    ~FitTrials() { EVP_CIPHER_CTX_free(m_context); }
    FitTrials(const FitTrials&) = delete;
    FitTrials& operator=(const FitTrials&) = delete;

    // Whether any candidate fits with these 6 x 48 random bytes.
    bool anyFits(const unsigned char* keyMaterial)
    {
        bool fits = false;
        for (std::size_t i = 0; i < m_ciphers.size(); ++i) {
            if (!m_ciphers[i].own)
                fits = fitsWith(m_ciphers[i], keyMaterial + i / 3 * 48) || fits;
        }
        return fits;
    }

private:
    void decryptBlock(const CandidateCipher& cipher, const unsigned char* key,
                      const unsigned char* iv, const unsigned char* block, unsigned char* out)
    {
        int written = 0;
        EVP_DecryptInit_ex(m_context, cipher.cipher, nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(m_context, 0);
        EVP_DecryptUpdate(m_context, out, &written, block, 16);
    }

    bool fitsWith(const CandidateCipher& cipher, const unsigned char* keyIv)
    {
        const unsigned char* iv = keyIv + cipher.keyLength;
        const std::size_t blocks = m_ciphertext.size() / 16;
        const unsigned char* lastBlock = m_ciphertext.data() + m_ciphertext.size() - 16;
        unsigned char last[16];
        decryptBlock(cipher, keyIv, blocks == 1 ? iv : lastBlock - 16, lastBlock, last);
        const std::size_t padding = paddingOf(Bytes(last, last + 16));
        if (padding == 0)
            return false;
        decoding::PlaintextEnds ends;
        ends.paddingLength = padding;
        unsigned char first[16];
        if (blocks == 1) {
            ends.first = last;
            ends.firstLength = 16 - padding;
        } else {
            decryptBlock(cipher, keyIv, iv, m_ciphertext.data(), first);
            ends.first = first;
            ends.firstLength = 16;
            ends.last = last;
            ends.lastLength = 16 - padding;
        }
        return decoding::showsRightPassword(ends);
    }

    const Bytes& m_ciphertext;
    EVP_CIPHER_CTX* m_context;
    std::vector<CandidateCipher> m_ciphers;
};

// The 95% upper bound of a Poisson rate with `events` in `trials` (Wilson and Hilferty's
// approximation; 3/trials where none were seen).
double upperBound(unsigned long events, unsigned long trials)
{
    if (events == 0)
        return 3.0 / static_cast<double>(trials);
    const double k = static_cast<double>(events) + 1;
    return k * std::pow(1 - 1 / (9 * k) + 1.96 / (3 * std::sqrt(k)), 3) /
           static_cast<double>(trials);
}

unsigned long fittingTries(const Bytes& ciphertext, unsigned long tries)
{
    constexpr std::size_t kBatch = 4096;
    FitTrials trials(ciphertext);
    Bytes keys;
    unsigned long fits = 0;
    for (unsigned long done = 0; done < tries; done += kBatch) {
        const std::size_t now =
            static_cast<std::size_t>(std::min<unsigned long>(kBatch, tries - done));
        keys = randomBytes(now * 6 * 48);
        for (std::size_t i = 0; i < now; ++i)
            fits += trials.anyFits(keys.data() + i * 6 * 48) ? 1UL : 0UL;
    }
    return fits;
}

void wrongPasswordFits(unsigned long tries, const std::vector<std::size_t>& lengths)
{
    const unsigned workers = std::max(1U, std::min(4U, std::thread::hardware_concurrency()));
    for (const std::size_t length : lengths) {
        const Bytes ciphertext =
            randomBytes((length / decoding::kBlockLength + 1) * decoding::kBlockLength);
        std::atomic<unsigned long> fits{0};
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                fits += fittingTries(ciphertext, tries / workers + (w < tries % workers ? 1 : 0));
            });
        for (std::thread& thread : threads)
            thread.join();
        std::printf("wrong password fits other settings, plaintext of %5zu bytes: %8lu of %lu "
                    "(%.2e, at most %.2e)\n",
                    length, fits.load(), tries,
                    static_cast<double>(fits) / static_cast<double>(tries),
                    upperBound(fits, tries));
    }
}

// A file's first `cut` bytes (all where 0) as a right password's plaintext: its ends as the search
// judges them.
bool rightPlaintextFits(Bytes plaintext)
{
    const std::size_t size = plaintext.size();
    const std::size_t padding = decoding::kBlockLength - size % decoding::kBlockLength;
    decoding::PlaintextEnds ends;
    ends.paddingLength = padding;
    ends.first = plaintext.data();
    ends.firstLength = std::min(size, decoding::kBlockLength);
    if (size >= decoding::kBlockLength) {
        ends.lastLength = decoding::kBlockLength - padding;
        ends.last = plaintext.data() + size - ends.lastLength;
    }
    return decoding::showsRightPassword(ends);
}

void fittingFiles(std::size_t cut, const std::vector<std::string>& files)
{
    unsigned fit = 0, judgedFiles = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (cut != 0) {
            if (bytes.size() < cut)
                continue;
            bytes.resize(cut);
        }
        ++judgedFiles;
        if (rightPlaintextFits(bytes))
            ++fit;
        else
            std::printf("  does not fit: %s\n", file.c_str());
    }
    report("right password fits, files " +
               (cut == 0 ? std::string("whole") : "cut to " + std::to_string(cut) + " bytes"),
           fit, judgedFiles);
}

int usage()
{
    std::fputs(
        "usage: wrong_password_rates lucky N FILE.enc... | keys N LENGTH... | random N LENGTH... | "
        "files SKIP FILE... | fits N LENGTH... | fitting CUT FILE... | corpus 0 -\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string mode = argv[1];
    const unsigned long number = std::strtoul(argv[2], nullptr, 10);
    const std::vector<std::string> rest(argv + 3, argv + argc);
    std::vector<std::size_t> lengths;
    for (const std::string& length : rest)
        lengths.push_back(std::strtoul(length.c_str(), nullptr, 10));
    if (mode == "lucky")
        luckyPasswords(static_cast<unsigned>(number), rest);
    else if (mode == "keys")
        luckyKeys(static_cast<unsigned>(number), lengths);
    else if (mode == "random")
        randomPlaintexts(static_cast<unsigned>(number), lengths);
    else if (mode == "files")
        filePlaintexts(number, rest);
    else if (mode == "fits")
        wrongPasswordFits(number, lengths);
    else if (mode == "fitting")
        fittingFiles(number, rest);
    else if (mode == "corpus")
        corpusPlaintexts();
    else
        return usage();
    return 0;
}
