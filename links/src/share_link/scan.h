#pragma once

#include <cstdint>
#include <cstring>

namespace links::scan {

// Eight bytes at a time: links are long runs of plain characters between the few that
// matter, and testing a word for a byte value is far cheaper than a loop per byte.
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Non-zero when some byte of word equals c.
inline std::uint64_t hasByte(std::uint64_t word, unsigned char c) {
    const std::uint64_t v = word ^ (kOnes * c);
    return (v - kOnes) & ~v & kHighs;
}

// Non-zero when some byte of word is below n (n <= 128).
inline std::uint64_t hasByteBelow(std::uint64_t word, unsigned char n) {
    return (word - kOnes * n) & ~word & kHighs;
}

// Skips whole words that hold none of the bytes a, b, c, d; the caller finishes byte by byte.
inline const char* skipWordsWithout(const char* p, const char* end, unsigned char a, unsigned char b,
                                    unsigned char c, unsigned char d) {
    while (end - p >= 8) {
        const std::uint64_t w = load(p);
        if (hasByte(w, a) | hasByte(w, b) | hasByte(w, c) | hasByte(w, d)) break;
        p += 8;
    }
    return p;
}

} // namespace links::scan
