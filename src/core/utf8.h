#pragma once
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace palvoria {

bool is_valid_utf8(std::string_view text);
// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), or 0
// when none starts there (overlong forms, surrogates and values above
// U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
// True when every byte of the text is below 0x80.
bool is_ascii(std::string_view text);
// A JSON text in ASCII alone: every character beyond ASCII (which valid JSON
// has only inside strings) becomes its \u escape, a surrogate pair past
// U+FFFF, and a byte that begins no well-formed sequence becomes \ufffd (as
// in to_valid_utf8). A valid JSON text parses to the same value. Nothing
// when the text would grow by more than `max_growth` bytes.
std::optional<std::string> json_text_in_ascii(std::string_view text,
                                              std::size_t max_growth = std::numeric_limits<std::size_t>::max());
// The first `limit` code points of the text (invalid sequences count as one
// each and become U+FFFD), with "…" appended when something was cut.
std::string cut_code_points(std::string_view text, std::size_t limit);

}  // namespace palvoria
