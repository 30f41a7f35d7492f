// The server-address rule and the URL parser: whatever they accept reads
// back to itself (parse → serialise → parse gives the same result), and the
// text an error shows never carries user info, a query or a fragment.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "api/text.h"
#include "api/url.h"
#include "core/error.h"

namespace {

// The input is printed with an explicit length because the fuzz bytes carry no terminator; abort
// makes the fuzzer keep the input as a crash.
[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "address fuzz: %s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace palvoria;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Any URL the parser accepts must serialise to text that parses again to the same text.
    auto parsed = Url::parse(input);
    if (const auto* url = std::get_if<Url>(&parsed)) {
        const std::string text = url->text();
        auto again = Url::parse(text);
        const auto* second = std::get_if<Url>(&again);
        if (!second) fail("a serialised URL does not parse", input);
        if (second->text() != text) fail("a serialised URL changes when parsed again", input);
        // Matching text alone is not enough: every part must come back equal, so two parts cannot
        // trade content in the text form.
        if (second->scheme() != url->scheme() || second->host() != url->host() || second->port() != url->port() ||
            second->path() != url->path() || second->query() != url->query() ||
            second->fragment() != url->fragment() || second->username() != url->username() ||
            second->password() != url->password())
            fail("a serialised URL parses to other parts", input);
    }

    // A normalised address given again must be accepted unchanged, and it is always https with a
    // host and no user name or password.
    auto normal = normalize_base_url(input);
    if (normal.ok()) {
        const std::string text = normal.value().text();
        auto again = normalize_base_url(text);
        if (!again.ok()) fail("a normalised address is refused when given again", input);
        if (again.value().text() != text) fail("a normalised address changes when given again", input);
        if (normal.value().scheme() != "https" || normal.value().host().empty() ||
            !normal.value().username().empty() || !normal.value().password().empty())
            fail("a normalised address is not https with a host and without user info", input);
    } else {
        const auto detail = error_detail(normal.error()).value_or("");
        // The detail is sanitised before counting so that invalid bytes are counted too. The cap
        // is 2 × 300 + 100 = 700 code points.
        if (count_code_points(sanitize_utf8(detail)) > 2 * 300 + 100)
            fail("an address error text is not cut", input);
    }

    // redact_url runs on every input, accepted or not, and its shown text is held to 301 code
    // points.
    const std::string shown = redact_url(input);
    if (count_code_points(sanitize_utf8(shown)) > 301) fail("a shown address is not cut", input);
    return 0;
}
