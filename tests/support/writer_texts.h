#pragma once
// What the text-writer tests of several areas feed their records with.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/json_writer.h"

namespace palvoria::writer_texts {

// A text as the server writes it: quotes, backslashes, every kind of control
// character, DEL, the two line separators, accents, an emoji raw and as a
// surrogate pair, and "</".
inline const std::string kOdd =
    R"(q\"b\\s\u0000\u0001\u001f\b\f\n\r\t\u007f\u2028\u2029 Ölga é 😀 \ud83d\ude01 </x>)";
// The control characters as the dump escapes them.
inline const char* const kOddEscapes = R"(q\"b\\s\u0000\u0001\u001f\b\f\n\r\t)";

inline std::string odd(std::string_view prefix = "") { return std::string(prefix) + kOdd; }

inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The text `write` makes of one record.
template <class T, class W>
std::string written(const T& record, W write) {
    JsonWriter out;
    write(out, record);
    return out.text();
}

}  // namespace palvoria::writer_texts
