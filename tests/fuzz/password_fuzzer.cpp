// libFuzzer target for the reader of a password's line (a file's, a descriptor's, the terminal's).
// The first input byte says where the source fails (0: never; else after that many bytes, counted
// again every 256 bytes... as a byte value modulo the rest's length); the rest is what the source
// holds, with a line of up to 64 KiB. The line read must be the bytes before the first "\n" (or
// all), without one "\r" at their end, which the flag tells; nothing after the "\n" is read; a
// line longer than 64 KiB is refused; an empty source is `ended`, which an empty line is not.
#include "cli/linereader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Long lines are made of a few bytes: the byte after the choice, repeated, where the choice's
    // top bit is set.
    std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 0x80) != 0 && !source.empty())
        source.insert(0, kLongestLine - 2 + (data[0] & 3), source[0] == '\n' ? 'p' : source[0]);
    const std::size_t failAt = (data[0] & 0x40) != 0 ? (data[0] & 0x3f) : source.size() + 1;

    std::size_t asked = 0;
    const auto readByte = [&](char* byte) {
        if (asked == failAt)
            return CharacterRead::failed;
        if (asked >= source.size())
            return ++asked, CharacterRead::ended;
        *byte = source[asked++];
        return CharacterRead::got;
    };
    std::string line;
    bool carriageReturn = true;
    const LineRead read = readFirstLine<char>(readByte, &line, &carriageReturn);

    const std::size_t newline = std::min(source.find('\n'), source.size());
    std::string expected = source.substr(0, newline);
    const bool endsInReturn = !expected.empty() && expected.back() == '\r';
    if (endsInReturn)
        expected.pop_back();
    const std::size_t needed = std::min(newline + 1, source.size() + 1);  // the bytes and the end
    if (failAt < needed && failAt <= kLongestLine + 1) {
        if (read != LineRead::failed)
            std::abort();
        return 0;
    }
    if (source.empty() ? read != LineRead::ended : read == LineRead::ended)
        std::abort();
    if (asked > needed)
        std::abort();  // read beyond the line
    if (read == LineRead::tooLong) {
        if (expected.size() <= kLongestLine)
            std::abort();
        return 0;
    }
    if (read == LineRead::read &&
        (line != expected || carriageReturn != endsInReturn || line.size() > kLongestLine))
        std::abort();
    return 0;
}
