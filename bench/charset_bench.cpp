// Throughput of TextConverter on some 64 MiB of text given in the pipeline's pieces (512 KiB):
// ISO-8859-1 through the byte table and EUC-JP through iconv, each beside iconv alone over the same
// pieces. The locales are compiled with localedef into a temporary folder (LOCPATH).
#include "decode/charset.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kTextLength = 64u << 20;
constexpr std::size_t kPieceLength = 512u << 10;

struct Charset {
    const char* name;
    const char* locale;
    const char* source;
    // Words of UTF-8 text that the charset has, and ASCII ones, put together at random.
    std::vector<std::string> words;
};

// clang-format off
const Charset kLatin1{"ISO-8859-1", "de_DE.ISO-8859-1", "de_DE",
    {"gr\xc3\xb6\xc3\x9fte", "M\xc3\xbcnchen", "sch\xc3\xb6n", "K\xc3\xa4se", "caf\xc3\xa9",
     "na\xc3\xafve", "\xc3\x96l", "B\xc3\xa4r", "und", "der", "die", "das", "ein", "Haus",
     "Fenster", "nicht", "mit", "auf", "wird", "Zeitung", "Wasser", "schon", "sehr"}};
const Charset kEucJp{"EUC-JP", "ja_JP.EUC-JP", "ja_JP",
    {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe3\x81\xae", "\xe3\x81\xaf", "\xe3\x80\x81",
     "\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88", "\xe3\x80\x82", "2024", "XML", " ",
     "\xe6\x96\x87\xe5\xad\x97", "\xe3\x81\x84\xe3\x82\x8d\xe3\x81\xaf",
     "\xe3\x82\xab\xe3\x82\xbf\xe3\x82\xab\xe3\x83\x8a"}};
// clang-format on

// A folder of locales for this run, named in LOCPATH and removed at the end.
class LocaleFolder {
public:
    LocaleFolder()
        : m_path(std::filesystem::temp_directory_path() /
                 ("nfd-charset-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_path);
        ::setenv("LOCPATH", m_path.c_str(), 1);
    }
    ~LocaleFolder() { std::filesystem::remove_all(m_path); }
    LocaleFolder(const LocaleFolder&) = delete;
    LocaleFolder& operator=(const LocaleFolder&) = delete;

    // The charset's locale, compiled the first time; false where localedef cannot make it.
    bool make(const Charset& charset) const
    {
        const std::filesystem::path locale = m_path / charset.locale;
        const std::string command = std::string("localedef -i ") + charset.source + " -f " +
                                    charset.name + " '" + locale.string() + "' > /dev/null 2>&1";
        return std::filesystem::exists(locale) || std::system(command.c_str()) == 0;
    }

private:
    std::filesystem::path m_path;
};

std::string iconvWhole(const char* to, const char* from, const std::string& text)
{
    const iconv_t converter = iconv_open(to, from);
    std::string out(4 * text.size() + 64, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* next = &out[0];
    std::size_t outLeft = out.size();
    const bool converted =
        iconv(converter, &in, &inLeft, &next, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    out.resize(converted ? out.size() - outLeft : 0);
    return out;
}

// About kTextLength bytes of UTF-8 made of the charset's words at random, in lines of some 70
// characters, written in the charset.
std::string textIn(const Charset& charset)
{
    std::mt19937 random(1);
    std::string utf8;
    for (std::size_t lineStart = 0; utf8.size() < kTextLength;) {
        utf8 += charset.words[random() % charset.words.size()];
        if (utf8.size() - lineStart < 70) {
            utf8 += ' ';
        } else {
            utf8 += '\n';
            lineStart = utf8.size();
        }
    }
    return iconvWhole(charset.name, "UTF-8", utf8);
}

const std::string& latin1Text()
{
    static const std::string text = textIn(kLatin1);
    return text;
}

const std::string& eucJpText()
{
    static const std::string text = textIn(kEucJp);
    return text;
}

void convertInPieces(benchmark::State& state, const Charset& charset, const std::string& text)
{
    static const LocaleFolder locales;
    if (!locales.make(charset) || std::setlocale(LC_CTYPE, charset.locale) == nullptr) {
        state.SkipWithError("localedef cannot make the locale");
        return;
    }
    TextConverter converter;
    std::string utf8;
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += kPieceLength) {
            const std::size_t length = std::min(kPieceLength, text.size() - at);
            if (converter.convert(text.data() + at, length, &utf8) !=
                TextConverter::Result::converted)
                state.SkipWithError("not converted");
            benchmark::DoNotOptimize(utf8.data());
        }
        if (converter.finish(&utf8) != TextConverter::Result::converted)
            state.SkipWithError("not finished");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    std::setlocale(LC_CTYPE, "C");
}

// iconv itself over pieces of the same size, each ending after a line feed (no character cut), into
// an output buffer made once.
void iconvInPieces(benchmark::State& state, const Charset& charset, const std::string& text)
{
    const iconv_t converter = iconv_open("UTF-8", charset.name);
    std::string utf8(4 * kPieceLength, '\0');
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = at + kPieceLength < text.size()
                                        ? text.rfind('\n', at + kPieceLength) + 1
                                        : text.size();
            char* in = const_cast<char*>(text.data() + at);
            std::size_t inLeft = end - at;
            char* out = &utf8[0];
            std::size_t outLeft = utf8.size();
            if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
                state.SkipWithError("not converted");
            benchmark::DoNotOptimize(utf8.data());
            at = end;
        }
    }
    iconv_close(converter);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_latin1Table(benchmark::State& state) { convertInPieces(state, kLatin1, latin1Text()); }
void BM_latin1Iconv(benchmark::State& state) { iconvInPieces(state, kLatin1, latin1Text()); }
void BM_eucJpConverter(benchmark::State& state) { convertInPieces(state, kEucJp, eucJpText()); }
void BM_eucJpIconv(benchmark::State& state) { iconvInPieces(state, kEucJp, eucJpText()); }

}  // namespace

BENCHMARK(BM_latin1Table)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_latin1Iconv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_eucJpConverter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_eucJpIconv)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
