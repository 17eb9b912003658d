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
//   wrong_password_rates corpus 0 -           the files named on standard input, one a line, each
//       cut to the longest start that leaves a single padding byte (15 bytes, 31, ...; shorter
//       files are left out): a line "asked PATH" or "saved PATH" each (bench/guard-corpus.sh)
// bench/wrong-password-rates.sh runs them all.
#include "decoder/decoder.h"
#include "decode/encodedfile.h"
#include "decoder/wrongpassword.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <wx/string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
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

int usage()
{
    std::fputs(
        "usage: wrong_password_rates lucky N FILE.enc... | keys N LENGTH... | random N LENGTH... | "
        "files SKIP FILE... | corpus 0 -\n",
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
    else if (mode == "corpus")
        corpusPlaintexts();
    else
        return usage();
    return 0;
}
