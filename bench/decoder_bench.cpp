// Throughput of decodeContent beside a baseline that runs only libcrypto's AES-256-CBC decryption
// over the same bytes, with the output allocated the same way and no key derivation.
#include "decoder/decoder.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

namespace {

const char kPassword[] = "Quietude";

// One encoded file per size: magic, salt and a ciphertext of `size` random bytes plus one block of
// valid padding, made with the key the decoder will derive.
const ByteBuffer& encodedFile(std::size_t size)
{
    static std::map<std::size_t, ByteBuffer> files;
    ByteBuffer& file = files[size];
    if (!file.empty())
        return file;
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char keyIv[48];
    PKCS5_PBKDF2_HMAC(kPassword, -1, salt, 8, 10000, EVP_sha1(), 48, keyIv);
    std::string plaintext(size, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(&plaintext[0]), static_cast<int>(size));

    file.assign({'S', 'a', 'l', 't', 'e', 'd', '_', '_'});
    file.insert(file.end(), salt, salt + 8);
    file.resize(16 + size + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, finalWritten = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keyIv, keyIv + 32);
    unsigned char* ciphertext = reinterpret_cast<unsigned char*>(&file[16]);
    EVP_EncryptUpdate(context, ciphertext, &written,
                      reinterpret_cast<const unsigned char*>(plaintext.data()),
                      static_cast<int>(size));
    EVP_EncryptFinal_ex(context, ciphertext + written, &finalWritten);
    EVP_CIPHER_CTX_free(context);
    file.resize(16 + static_cast<std::size_t>(written + finalWritten));
    return file;
}

void BM_decodeContent(benchmark::State& state)
{
    const ByteBuffer& file = encodedFile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ByteBuffer content = file;  // the caller's own buffer, moved in
        state.ResumeTiming();
        DecodeResult result = decodeContent(std::move(content), kPassword);
        if (!result.success)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(result.text.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_aesDecryptBaseline(benchmark::State& state)
{
    const ByteBuffer& file = encodedFile(static_cast<std::size_t>(state.range(0)));
    const unsigned char key[32] = {7}, iv[16] = {9};
    const int length = static_cast<int>(file.size() - 16);
    for (auto _ : state) {
        std::string out(static_cast<std::size_t>(length), '\0');
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int written = 0, finalWritten = 0;
        EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(context, 0);  // the random key gives random padding
        EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(&out[0]), &written,
                          reinterpret_cast<const unsigned char*>(file.data()) + 16, length);
        EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(&out[0]) + written,
                            &finalWritten);
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kKiB = 1024, kMiB = 1024 * 1024;

}  // namespace

BENCHMARK(BM_decodeContent)
    ->Arg(kKiB)
    ->Arg(kMiB)
    ->Arg(64 * kMiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_aesDecryptBaseline)
    ->Arg(kKiB)
    ->Arg(kMiB)
    ->Arg(64 * kMiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
