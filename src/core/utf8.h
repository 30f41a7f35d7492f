#pragma once
#include <string>
#include <string_view>

namespace palvoria {

bool is_valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace palvoria
