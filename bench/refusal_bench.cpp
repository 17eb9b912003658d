// What a refused password costs at the check, before and after the search of the other common
// settings: the own settings alone (their derivation and the last two blocks, as the check did
// before), the whole check with the search, and the same with a password that has other bytes on
// another system (two passwords searched); a right password's check, which searches nothing; and
// each derivation on its own.
#include "decode/encodedfile.h"
#include "decoder/decoder.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <wx/file.h>
#include <wx/init.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char kPassword[] = "Quietude";

class NoProgress : public Progress {
public:
    bool advanced(std::uint64_t, std::uint64_t) override { return true; }
};

// An encoded file of 4 KiB of random bytes in the own settings, in a folder of its own that goes at
// the end.
class SampleFile {
public:
    SampleFile()
    {
        char pattern[] = "/tmp/nfd-refusal-bench-XXXXXX";
        m_folder = mkdtemp(pattern);
        m_path = m_folder + "/sample.enc";
        const unsigned char salt[8] = {8, 7, 6, 5, 4, 3, 2, 1};
        unsigned char keyIv[48];
        PKCS5_PBKDF2_HMAC(kPassword, -1, salt, 8, 10000, EVP_sha1(), 48, keyIv);
        unsigned char plaintext[4096];
        RAND_bytes(plaintext, sizeof plaintext);
        std::string file = "Salted__";
        file.append(reinterpret_cast<const char*>(salt), 8);
        file.resize(16 + sizeof plaintext + 16);
        auto* ciphertext = reinterpret_cast<unsigned char*>(&file[16]);
        int written = 0, last = 0;
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keyIv, keyIv + 32);
        EVP_EncryptUpdate(context, ciphertext, &written, plaintext, sizeof plaintext);
        EVP_EncryptFinal_ex(context, ciphertext + written, &last);
        EVP_CIPHER_CTX_free(context);
        wxFile out(m_path, wxFile::write);
        out.Write(file.data(), file.size());
    }
    ~SampleFile() { std::filesystem::remove_all(m_folder); }
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

const SampleFile& sample()
{
    static const SampleFile file;
    return file;
}

Outcome check(const std::string& password, EncodedFile& file)
{
    NoProgress progress;
    return file.open(wxString::FromUTF8(sample().path()), Streams::refused, password, progress);
}

// A wrong password that the own settings refuse by their padding, with `stem` in it.
std::string refusedPassword(const std::string& stem)
{
    for (int i = 0;; ++i) {
        const std::string password = stem + std::to_string(i);
        EncodedFile file;
        if (check(password, file).failedWith(Failure::wrongPassword))
            return password;
    }
}

// The check as it was: the file opened, its header and last two blocks read, the own settings'
// key derived and the padding refused.
void BM_refusalOwnSettingsOnly(benchmark::State& state)
{
    const std::string password = refusedPassword("wrong-");
    for (auto _ : state) {
        wxFile file(sample().path());
        unsigned char header[16], tail[32];
        file.Read(header, sizeof header);
        file.Seek(-static_cast<wxFileOffset>(sizeof tail), wxFromEnd);
        file.Read(tail, sizeof tail);
        const decoding::Decryptor decryptor(header, password);
        const Outcome end =
            decryptor.checkEnd(static_cast<std::uint64_t>(file.Length()) - 16, tail);
        if (end.succeeded())
            state.SkipWithError("not refused");
    }
}

void refusalWithSearch(benchmark::State& state, const std::string& stem)
{
    const std::string password = refusedPassword(stem);
    for (auto _ : state) {
        EncodedFile file;
        if (!check(password, file).failedWith(Failure::wrongPassword))
            state.SkipWithError("not refused");
        benchmark::DoNotOptimize(file.fittingSettings());
    }
}

void BM_refusalWithSearch(benchmark::State& state) { refusalWithSearch(state, "wrong-"); }

// "Quiétude" in UTF-8: its Windows-1252 bytes are searched too.
void BM_refusalWithSearchOfTwoPasswords(benchmark::State& state)
{
    refusalWithSearch(state, "Qui\xc3\xa9tude-");
}

void BM_rightPasswordCheck(benchmark::State& state)
{
    for (auto _ : state) {
        EncodedFile file;
        if (!check(kPassword, file).succeeded())
            state.SkipWithError("refused");
    }
}

// One derivation of the key for the settings: 0 to 5, in the order the search runs them.
void BM_derivation(benchmark::State& state)
{
    const FileSettings settings[] = {
        {KeyDerivation::pbkdf2, Digest::sha256, kOwnIterations},
        kOwnSettings,
        {KeyDerivation::legacy, Digest::sha256, 1},
        {KeyDerivation::legacy, Digest::md5, 1},
        {KeyDerivation::pbkdf2, Digest::sha512, kOwnIterations},
        {KeyDerivation::legacy, Digest::sha1, 1},
    };
    const FileSettings& chosen = settings[state.range(0)];
    state.SetLabel(opensslCommand(chosen));
    const unsigned char header[16] = {'S', 'a', 'l', 't', 'e', 'd', '_', '_',
                                      1,   2,   3,   4,   5,   6,   7,   8};
    for (auto _ : state) {
        const decoding::Decryptor decryptor(header, kPassword, chosen);
        benchmark::DoNotOptimize(decryptor.key());
    }
}

}  // namespace

BENCHMARK(BM_refusalOwnSettingsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_refusalWithSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_refusalWithSearchOfTwoPasswords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rightPasswordCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_derivation)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    wxInitializer toolkit;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
