// The first line of a source of the password (a file, a file descriptor, the terminal), read alike
// from each.
#pragma once

#include <cstddef>
#include <string>

// A password's line is no longer: a longer one is no password (and perhaps the wrong file), and it
// is refused rather than cut.
inline constexpr std::size_t kLongestLine = 64 * 1024;

// `ended`: the input ended before its first character (Ctrl+D on a terminal): no line at all, which
// an empty line is not.
enum class LineRead { read, ended, failed, tooLong };

// What asking a source for its next character gave.
enum class CharacterRead { got, ended, failed };

// Reads the first line with `readCharacter(Char*)`, a character a call, so that nothing after the
// line is taken (a descriptor may carry more, such as the encoded data on standard input). The line
// goes to *line without its end: "\n", or "\r\n" as Windows writes it, or the end of the input. Its
// room is reserved once, for the longest line, so that it never moves and leaves no copy behind.
// Where given, *carriageReturn tells whether the line ended in "\r\n" (or "\r" and the input's end).
template <typename Char, typename ReadCharacter>
LineRead readFirstLine(ReadCharacter readCharacter, std::basic_string<Char>* line,
                       bool* carriageReturn = nullptr)
{
    line->clear();
    line->reserve(kLongestLine + 1);
    if (carriageReturn != nullptr)
        *carriageReturn = false;
    Char character{};
    for (bool first = true;; first = false) {
        const CharacterRead read = readCharacter(&character);
        if (read == CharacterRead::failed)
            return LineRead::failed;
        if (read == CharacterRead::ended && first)
            return LineRead::ended;
        if (read == CharacterRead::ended || character == Char('\n'))
            break;
        if (line->size() == kLongestLine + 1)  // room for the "\r" of a "\r\n" line end
            return LineRead::tooLong;
        line->push_back(character);
    }
    if (!line->empty() && line->back() == Char('\r')) {
        line->pop_back();
        if (carriageReturn != nullptr)
            *carriageReturn = true;
    }
    return line->size() > kLongestLine ? LineRead::tooLong : LineRead::read;
}
