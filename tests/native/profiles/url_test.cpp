// The server-address rule and the URL parser beneath it.
#include "api/url.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/command_error.h"

namespace palvoria {
namespace {

struct AddressCase {
    std::string input;
    std::string expected;  // the normalised text, or "code: detail" of the error
};

// Success and failure are flattened into one string, so each table row needs one comparison: the
// normalised text, or the error code with ": detail" appended only when a detail exists.
std::string outcome(std::string_view input) {
    auto r = normalize_base_url(input);
    if (r.ok()) return r.value().text();
    auto e = to_command_error(r.error());
    return e.detail ? e.code + ": " + *e.detail : e.code;
}

TEST(NormalizeBaseUrl, Table) {
    const AddressCase cases[] = {
        {" example.org ", "https://example.org/"},
        {"\u00a0example.org\u3000\n", "https://example.org/"},
        {"HTTPS://Example.ORG:443/sf", "https://example.org/sf/"},
        {"HTTPS://Example.COM:443", "https://example.com/"},
        {"host", "https://host/"},
        {"host:8443/x", "https://host:8443/x/"},
        {"host:8443/x?u=http://y", "insecureUrl: host:8443/x"},
        {"https://host:8443", "https://host:8443/"},
        {"https://x/p?q=1", "https://x/p/?q=1"},
        {"https://x/p/#top", "https://x/p/#top"},
        {"https://x/a b/../c", "https://x/c/"},
        {"https://x/a%20b", "https://x/a%20b/"},
        {"https://x/ü", "https://x/%C3%BC/"},
        {"https://x\\dir", "https://x/dir/"},
        {"bücher.example", "https://xn--bcher-kva.example/"},
        {"https://BÜCHER.example/", "https://xn--bcher-kva.example/"},
        {"https://[0:0:0:0:0:0:0:1]:8443/x", "https://[::1]:8443/x/"},
        {"https://[2001:DB8:0:0:1:0:0:1]", "https://[2001:db8::1:0:0:1]/"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"https://127.0.0.1:443/", "https://127.0.0.1/"},
        {"https://:@x", "https://x/"},
        {"", "emptyAddress"},
        {" \t ", "emptyAddress"},
        {"http://x", "insecureUrl: http://x"},
        {"  http://x  ", "insecureUrl: http://x"},
        {"HTTP://x", "insecureUrl: HTTP://x"},
        {"ftp://x", "insecureUrl: ftp://x"},
        {"mailto:a@b", "addressContainsCredentials"},
        {"https://u:p@x", "addressContainsCredentials"},
        {"https://:p@x", "addressContainsCredentials"},
        {"https://user@h", "addressContainsCredentials"},
        {"https://", "invalidUrl: https:// (empty host)"},
        {"https://u@", "invalidUrl: https:// (empty host)"},
        {"example.com/a://b", "invalidUrl: example.com/a://b (relative URL without a base)"},
        {"://x", "invalidUrl: ://x (relative URL without a base)"},
        {"https://x:99999/", "invalidUrl: https://x:99999/ (invalid port number)"},
        {"https://x:8a/", "invalidUrl: https://x:8a/ (invalid port number)"},
        {"https://[::1/", "invalidUrl: https://[::1/ (invalid IPv6 address)"},
        {"https://1.2.3.256/", "invalidUrl: https://1.2.3.256/ (invalid IPv4 address)"},
        {"https://a<b/", "invalidUrl: https://a<b/ (invalid domain character)"},
        {"https://a%25b/", "invalidUrl: https://a%25b/ (invalid domain character)"},
        // A refused address never shows a password or a query.
        {"http://admin:pw@x/?token=t", "insecureUrl: http://x/"},
        {"ftp://u:pw@x", "insecureUrl: ftp://x"},
        {"https://u:pw@x:99999/", "invalidUrl: https://x:99999/ (invalid port number)"},
        {"https://x:99999/?token=t", "invalidUrl: https://x:99999/ (invalid port number)"},
    };
    // The input is printed on failure so a failing row can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << "input: " << c.input;
}

TEST(Url, APortWithoutAHostIsRefusedForEveryScheme) {
    // Such a URL would be written without its port and credentials' host
    // ("aa://:pw@"), which does not read back.
    const std::vector<std::string> inputs{"aa://:1",       "aa://:",      "aa://u:p@:",
                                          std::string("aa://:mV$J\0000`\0\0`@:", 18),
                                          "https://:443/", "aa://[::1]:/"};
    for (const auto& input : inputs) {
        auto parsed = Url::parse(input);
        // A bracketed IPv6 host with an empty port parses, and the empty port is dropped from the
        // text.
        if (input == "aa://[::1]:/") {
            ASSERT_TRUE(std::holds_alternative<Url>(parsed));
            EXPECT_EQ(std::get<Url>(parsed).text(), "aa://[::1]/");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << input;
        EXPECT_EQ(std::get<std::string>(parsed), "empty host") << input;
    }
    // An empty host alone stays possible outside the special schemes.
    auto bare = Url::parse("aa:///x");
    ASSERT_TRUE(std::holds_alternative<Url>(bare));
    EXPECT_EQ(std::get<Url>(bare).text(), "aa:///x");
}

TEST(RedactUrl, DropsUserInfoQueryAndFragmentOfAnyText) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://127.0.0.1:8443/api2/x/", "https://127.0.0.1:8443/api2/x/"},
        {"https://u:p@host:8443/a/b?token=t#f", "https://host:8443/a/b"},
        {"https://a@b@host/", "https://host/"},
        {"https://host/users/a@b/", "https://host/users/a@b/"},
        {"http://admin:pw@x", "http://x"},
        {"ftp://u:p@x/?t=1", "ftp://x/"},
        {"https:\\\\u:p@host\\x", "https:\\\\host\\x"},
        {"//u:p@host/", "//host/"},
        {"u:p@host/x://y", "host/x://y"},
        {"http:u:p@host", "host"},
        {"host:8443/x?u=http://y", "host:8443/x"},
        {"https://u:p@x:99999/", "https://x:99999/"},
        {"not an address", "not an address"},
        {"", ""},
    };
    // redact_url works on raw text rather than a parsed URL, so backslash forms, relative forms
    // and addresses that fail to parse are all cut. Everything up to the last '@' before the host
    // is removed ("a@b@host" gives "host"), while an '@' in the path stays.
    for (const auto& [input, expected] : cases) EXPECT_EQ(redact_url(input), expected) << "input: " << input;
}

TEST(Url, KeepsItsPartsAndDropsQueryOnRequest) {
    auto parsed = Url::parse("https://Example.org:8443/a/b/?x=1&y=%20z #f");
    ASSERT_TRUE(std::holds_alternative<Url>(parsed)) << std::get<std::string>(parsed);
    const auto& url = std::get<Url>(parsed);
    EXPECT_EQ(url.scheme(), "https");
    // The host is lower-cased, while the non-default port 8443 is kept.
    EXPECT_EQ(url.host(), "example.org");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/a/b/");
    // The space before '#' belongs to the query and is percent-encoded there as %20.
    EXPECT_EQ(url.query(), "x=1&y=%20z%20");
    EXPECT_EQ(url.fragment(), "f");
    // without_query drops the fragment as well, so the text ends at the path.
    EXPECT_EQ(url.without_query().text(), "https://example.org:8443/a/b/");
}

}  // namespace
}  // namespace palvoria
