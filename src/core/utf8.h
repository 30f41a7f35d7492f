#pragma once
#include <string>
#include <string_view>

namespace palvoria {

bool is_valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
// The first `limit` code points of the text (invalid sequences count as one
// each and become U+FFFD), with "…" appended when something was cut.
std::string cut_code_points(std::string_view text, std::size_t limit);

}  // namespace palvoria
