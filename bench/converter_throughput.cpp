// The text converter's throughput in the system's narrow encoding, for a Windows build (run under
// Wine by scripts/windows.sh), which has no Google Benchmark: 64 MiB of western text (ASCII with
// accented letters, every byte a character of code page 1252) converted in the pipeline's pieces of
// 512 KiB, five times; prints the best and the median in MB/s.
#include "decode/charset.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTextLength = 64u << 20;
constexpr std::size_t kPieceLength = 512u << 10;
constexpr int kRuns = 5;

// Lines of some 70 bytes: mostly ASCII letters, one byte in eight an accented letter (0xE0-0xFF).
std::string westernText()
{
    std::mt19937 random(1);
    std::string text;
    text.reserve(kTextLength);
    while (text.size() < kTextLength) {
        const unsigned pick = random() % 64;
        if (text.size() % 70 == 69)
            text += '\n';
        else if (pick < 8)
            text += static_cast<char>(0xE0 + pick * 4);
        else if (pick < 16)
            text += ' ';
        else
            text += static_cast<char>('a' + pick % 26);
    }
    return text;
}

// Seconds for one conversion of the whole text; negative when it is refused.
double convertOnce(const std::string& text)
{
    const auto started = std::chrono::steady_clock::now();
    TextConverter converter;
    std::string utf8;
    for (std::size_t at = 0; at < text.size(); at += kPieceLength) {
        if (converter.convert(text.data() + at, std::min(kPieceLength, text.size() - at), &utf8) !=
            TextConverter::Result::converted)
            return -1;
    }
    if (converter.finish(&utf8) != TextConverter::Result::converted)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

int main()
{
    useUserCharacterSet();
    const std::string text = westernText();
    std::vector<double> seconds;
    for (int run = 0; run < kRuns; ++run) {
        const double took = convertOnce(text);
        if (took < 0) {
            std::fprintf(stderr, "the text is not text in this narrow encoding\n");
            return 1;
        }
        seconds.push_back(took);
    }
    std::sort(seconds.begin(), seconds.end());
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::printf("text converter, %.0f MB in pieces of %zu KiB: best %.0f MB/s, median %.0f MB/s\n",
                megabytes, kPieceLength >> 10, megabytes / seconds.front(),
                megabytes / seconds[kRuns / 2]);
    return 0;
}
