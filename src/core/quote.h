#pragma once
#include <string>
#include <string_view>

namespace palvoria {

// The text in double quotes with quotes, backslashes and control characters
// escaped: how diagnostic forms and quoted log fields show a text.
std::string quote_escaped(std::string_view text);

}  // namespace palvoria
