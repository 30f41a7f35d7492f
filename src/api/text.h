#pragma once
// Reply texts and encoders shared by every server area, plus the small
// Unicode helpers they rest on. All functions here are pure and never fail.

#include <cstddef>
#include <string>
#include <string_view>

namespace palvoria {

// Unicode White_Space (the property, not just ASCII blanks).
bool is_unicode_white_space(char32_t c) noexcept;
// Trims Unicode white space from both ends (or one) of UTF-8 text.
std::string_view trim_unicode(std::string_view s) noexcept;
std::string_view trim_unicode_start(std::string_view s) noexcept;
std::string_view trim_unicode_end(std::string_view s) noexcept;

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
// Number of code points of valid UTF-8 text.
std::size_t count_code_points(std::string_view utf8) noexcept;

// Outside text as an error text may quote it: the first 300 code points,
// with "…" appended when it was cut. Invalid UTF-8 becomes U+FFFD.
std::string cut_for_message(std::string_view text);
// A value as every error quotes it: its cut_for_message excerpt in double
// quotes, with quotes, backslashes and control characters escaped. Errors
// never quote a value of the caller or the server by any other means.
std::string quote_excerpt(std::string_view value);

// The reply text used in error details: "empty" for a blank body, "HTML" for
// a body that starts with "<" after white space, else the first 300 code
// points of the trimmed body, with "…" appended when it was cut.
std::string body_excerpt(std::string_view body);
// An admin API reply's "error_msg" when it is a non-empty string (untrimmed,
// cut like cut_for_message: a server may quote a whole argument back), else
// body_excerpt(body).
std::string api_error_text(std::string_view body);
// A file link reply's "error", trimmed and cut like cut_for_message, when
// non-empty after trimming, else body_excerpt(body).
std::string file_server_error_text(std::string_view body);

// Keeps A-Z a-z 0-9 - . _ ~; every other UTF-8 byte becomes %XX (upper case).
std::string encode_path_segment(std::string_view value);
// As encode_path_segment, but a space becomes "+".
std::string encode_query_value(std::string_view value);
// application/x-www-form-urlencoded: space → "+", A-Z a-z 0-9 * - . _ kept,
// every other byte %XX.
std::string encode_form_value(std::string_view value);

}  // namespace palvoria
