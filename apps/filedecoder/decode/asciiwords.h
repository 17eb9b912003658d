// Eight bytes at a time: what a run of plain ASCII is made of, for the loops that copy it unchanged.
#pragma once

#include <cstdint>
#include <cstring>

namespace asciiwords {

using Word = std::uint64_t;
constexpr Word kOnes = 0x0101010101010101u;
constexpr Word kHighBits = 0x8080808080808080u;

inline Word load(const unsigned char* at)
{
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Every byte below 0x80.
inline bool allAscii(Word word) { return (word & kHighBits) == 0; }

// Every byte printable ASCII, 0x20 to 0x7E: none is 0x80 or more, less than 0x20, or 0x7F.
inline bool allPrintable(Word word)
{
    const Word belowSpace = (word - kOnes * 0x20) & ~word & kHighBits;
    const Word del = word ^ (kOnes * 0x7f);
    const Word isDel = (del - kOnes) & ~del & kHighBits;
    return ((word & kHighBits) | belowSpace | isDel) == 0;
}

}  // namespace asciiwords
