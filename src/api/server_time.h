#pragma once
// Instants as the server writes them and as this program writes them.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/json_read.h"
#include "core/json.h"
#include "core/json_writer.h"

namespace palvoria {

// An instant in UTC with nanosecond precision. A leap second is held as the
// 59th second with nanos of one second or more.
struct Timestamp {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;   // 0 ..= 1'999'999'999

    static Timestamp from_system(std::chrono::system_clock::time_point t);
    static Timestamp now();
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

enum class TimeParseError {
    OutOfRange,  // "input is out of range"
    Impossible,  // "no possible date and time matching input"
    NotEnough,   // "input is not enough for unique date and time"
    Invalid,     // "input contains invalid characters"
    TooShort,    // "premature end of input"
    TooLong,     // "trailing input"
    BadFormat,   // "bad or unsupported format string"
};
std::string_view time_parse_error_text(TimeParseError e) noexcept;

using TimeParse = std::variant<Timestamp, TimeParseError>;

// The server's date-time: RFC 3339, relaxed (numbers need no zero padding,
// "T", "t" or a space between date and time, white space between the parts,
// "Z", "UTC" in any case or ±HH[:]MM as offset, white space after it).
TimeParse parse_rfc3339_relaxed(std::string_view text);
// Strict RFC 3339 ("2024-05-01T08:00:00.25+00:00"), as stored by this program;
// any offset is accepted and converted.
TimeParse parse_rfc3339(std::string_view text);

namespace detail {
// The reader for every form, without the shortcut taken for the common one;
// both give the same result.
TimeParse parse_general(std::string_view text, bool strict);
}  // namespace detail

// A time member of a reply: null or a blank string is none; another string
// must parse (relaxed); any other JSON type is a decoding error.
std::optional<Timestamp> read_server_time(const json_read::Value& v);
json_read::DecodeResult<std::optional<Timestamp>> parse_server_time(const Json& value);

// A record's time member read with read_server_time; absent is none.
std::optional<Timestamp> server_time_field(json_read::Record& record, std::string_view key);

// UTC, "T", seconds always, a fraction only when non-zero (3, 6 or 9 digits,
// the fewest that are exact), offset "+00:00".
std::string format_rfc3339(const Timestamp& t);
// The same text as a JSON value; null for none.
Json rfc3339_or_null(const std::optional<Timestamp>& t);
void write_rfc3339_or_null(JsonWriter& out, const std::optional<Timestamp>& t);

}  // namespace palvoria
