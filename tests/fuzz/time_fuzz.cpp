// The server's times and the RFC 3339 writer: a time that parses, written
// and parsed again, is the same instant.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "api/server_time.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "time fuzz: %s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

void round_trip(const palvoria::TimeParse& parsed, std::string_view input) {
    using namespace palvoria;
    const auto* t = std::get_if<Timestamp>(&parsed);
    if (!t) {
        (void)time_parse_error_text(std::get<TimeParseError>(parsed));
        return;
    }
    const std::string text = format_rfc3339(*t);
    auto back = parse_rfc3339(text);
    const auto* again = std::get_if<Timestamp>(&back);
    if (!again) fail("a written time does not parse", input);
    if (*again != *t) fail("a written time parses to another instant", input);
    if (format_rfc3339(*again) != text) fail("a written time is written differently", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace palvoria;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    round_trip(parse_rfc3339_relaxed(input), input);
    round_trip(parse_rfc3339(input), input);
    // As a reply member.
    auto member = parse_server_time(Json(std::string(input)));
    if (member.ok() && member.value()) round_trip(TimeParse(*member.value()), input);
    return 0;
}
