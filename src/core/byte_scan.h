#pragma once
// Looking at text eight bytes at a time: long runs of plain characters are
// skipped a word at a time and only the bytes that need a closer look are
// taken one by one. The tests may flag a clean word now and then (a borrow
// after a byte that did match) but never miss a byte that matches.
#include <cstdint>
#include <cstring>

namespace palvoria::byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;

inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Nonzero when some byte of `word` is `c`.
inline std::uint64_t has_byte(std::uint64_t word, unsigned char c) {
    const std::uint64_t v = word ^ (kOnes * c);
    return (v - kOnes) & ~v & kHighs;
}

// Nonzero when some byte of `word` is below `n` (n at most 0x80).
inline std::uint64_t has_byte_below(std::uint64_t word, unsigned char n) {
    return (word - kOnes * n) & ~word & kHighs;
}

// Nonzero when some byte of `word` is not ASCII.
inline std::uint64_t has_high_byte(std::uint64_t word) { return word & kHighs; }

// Nonzero when some byte of `word` cannot stand as it is inside a JSON
// string: a quote, a backslash or a control character.
inline std::uint64_t has_json_special(std::uint64_t word) {
    return has_byte(word, '"') | has_byte(word, '\\') | has_byte_below(word, 0x20);
}

}  // namespace palvoria::byte_scan
