// The pure rules of the NAS client: addresses, redaction, paths, encodings,
// codes and the reply envelope.
#include <gtest/gtest.h>

#include "api/nas_client.h"
#include "core/command_error.h"

namespace palvoria {
namespace {

std::string code_of(const AppError& e) { return std::string(error_code(e)); }
std::string detail_of(const AppError& e) { return error_detail(e).value_or("<none>"); }

TEST(NasBaseUrl, AddressRules) {
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string expected;  // the address, or "code:detail"
    };
    const Case cases[] = {
        {"  nas.tail1234.ts.net \t", 5001, "https://nas.tail1234.ts.net:5001/webapi/"},
        {"100.64.0.1", 5001, "https://100.64.0.1:5001/webapi/"},
        {"[fd7a:115c:a1e0::1]", 5001, "https://[fd7a:115c:a1e0::1]:5001/webapi/"},
        {"   ", 5001, "emptyAddress:<none>"},
        {"https://nas", 5001, "invalidUrl:https://nas"},
        {"admin@nas", 5001, "addressContainsCredentials:<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto r = nas_base_url(c.host, c.port);
        if (r.ok()) EXPECT_EQ(r->text, c.expected);
        else EXPECT_EQ(code_of(r.error()) + ":" + detail_of(r.error()), c.expected);
    }
    // Two ports, or an IPv6 address without brackets, do not form an address.
    for (std::string host : {"nas:5001", "fd7a:115c:a1e0::1"}) {
        auto r = nas_base_url(host, 5001);
        ASSERT_FALSE(r.ok()) << host;
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidUrl);
        // The detail is the host followed by a space and a parenthesised reason.
        EXPECT_EQ(detail_of(r.error()).rfind(host + " (", 0), 0u) << detail_of(r.error());
    }
}

// In every http or https address, whatever follows "?" becomes "…". The cut stops at a space,
// quote, ")" or U+00A0, and addresses without a query are left alone.
TEST(RedactUrls, CutsEveryQuery) {
    const std::pair<std::string, std::string> cases[] = {
        {"error sending request for url (https://nas:5001/webapi/entry.cgi?api=x&_sid=SECRET)",
         "error sending request for url (https://nas:5001/webapi/entry.cgi?\u2026)"},
        {"plain https://nas:5001/webapi/ text", "plain https://nas:5001/webapi/ text"},
        {"a https://x/?q=1 and 'http://y/?s=2' end", "a https://x/?\u2026 and 'http://y/?\u2026' end"},
        {"no address here", "no address here"},
        {"xhttps://x?sid\u00A0after", "xhttps://x?\u2026\u00A0after"},
    };
    // The last case shows the scheme is found even right after a letter.
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_urls(in), out) << in;
}

// A root is trimmed and loses trailing slashes, but never below "/". Inner "//" and "." segments
// are kept as written. A relative or blank path, or any ".." segment, gives nasInvalidPath. The
// rows show which "/volume…" forms give nasVolumePathUsed.
TEST(RemotePath, ValidationTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"/backup/", "/backup"},
        {"/", "/"},
        {"///", "/"},
        {"  /backup  ", "/backup"},
        {"//backup", "//backup"},
        {"/backup//sub/", "/backup//sub"},
        {"/a/./b", "/a/./b"},
        {"/a/..b", "/a/..b"},
        {"/volume", "/volume"},
        {"/volumes", "/volumes"},
        {"/volume1x", "/volume1x"},
        {"/Volume1", "/Volume1"},
        {"/backup/volume1", "/backup/volume1"},
        {"/volume99999999999", "/volume99999999999"},
        {"backup", "nasInvalidPath:backup"},
        {"   ", "nasInvalidPath:"},
        {"/a/../b", "nasInvalidPath:/a/../b"},
        {"/a/..", "nasInvalidPath:/a/.."},
        {"/volume1/backup", "nasVolumePathUsed:/volume1/backup"},
        {"//volume1", "nasVolumePathUsed://volume1"},
        {"/volume+1", "nasVolumePathUsed:/volume+1"},
        {"/volumevolume2", "nasVolumePathUsed:/volumevolume2"},
    };
    for (const auto& [in, out] : cases) {
        auto r = validate_remote_path(in);
        EXPECT_EQ(r.ok() ? r.value() : code_of(r.error()) + ":" + detail_of(r.error()), out) << in;
    }
}

// join_remote_path trims slashes on both sides of the join and refuses any ".." segment, with the
// relative part as detail. strip_root_prefix only strips on a segment boundary. Otherwise it
// returns the path without its leading slash.
TEST(RemotePath, JoinAndStripStayInsideTheRoot) {
    EXPECT_EQ(join_remote_path("/photo", "").value(), "/photo");
    EXPECT_EQ(join_remote_path("/photo", "2024/summer").value(), "/photo/2024/summer");
    EXPECT_EQ(join_remote_path("/photo/", "/2024/").value(), "/photo/2024");
    EXPECT_EQ(join_remote_path("/", "").value(), "/");
    EXPECT_EQ(join_remote_path("/", "music").value(), "/music");
    EXPECT_EQ(join_remote_path("/photo", "a/.../b").value(), "/photo/a/.../b");
    for (std::string bad : {"..", "a/../b", "../x"}) {
        auto r = join_remote_path("/photo", bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(code_of(r.error()) + ":" + detail_of(r.error()), "nasPathOutsideRoot:" + bad);
    }
    EXPECT_EQ(strip_root_prefix("/photo", "/photo"), "");
    EXPECT_EQ(strip_root_prefix("/photo", "/photo/2024/a.jpg"), "2024/a.jpg");
    EXPECT_EQ(strip_root_prefix("/", "/"), "");
    EXPECT_EQ(strip_root_prefix("/", "/music/b.mp3"), "music/b.mp3");
    // Only on a segment boundary: "/photos" is not inside "/photo".
    EXPECT_EQ(strip_root_prefix("/photo", "/photos/x"), "photos/x");
}

// join_entry_path drops "." and empty segments and trailing slashes. If the result is the root
// itself, it gives nasInvalidPath, while ".." gives nasPathOutsideRoot. It refuses control
// characters and accepts 4096 characters but not 4097.
TEST(RemotePath, EntriesResolveCanonicallyAndNeverToTheRoot) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.jpg", "/photo/a.jpg"},
        {"./2024//a.jpg/", "/photo/2024/a.jpg"},
        {"/2024/./x", "/photo/2024/x"},
        {"...", "/photo/..."},
        {"", "nasInvalidPath:"},
        {"/", "nasInvalidPath:/"},
        {"//", "nasInvalidPath://"},
        {".", "nasInvalidPath:."},
        {"././/.", "nasInvalidPath:././/."},
        {"a/..", "nasPathOutsideRoot:a/.."},
        {"a\\nb", "/photo/a\\nb"},  // a backslash, not a line feed
        {std::string("a\0b", 3), "nasInvalidPath:" + std::string("a\0b", 3)},
        {"a\x1b", "nasInvalidPath:a\x1b"},
        {"a\xc2\x85", "nasInvalidPath:a\xc2\x85"},
        {"\xc2\xa0x", "/photo/\xc2\xa0x"},  // U+00A0 is no control character
        {std::string(4096, 'x'), "/photo/" + std::string(4096, 'x')},
    };
    for (const auto& [in, out] : cases) {
        auto r = join_entry_path("/photo", in);
        EXPECT_EQ(r.ok() ? r.value() : code_of(r.error()) + ":" + detail_of(r.error()), out) << in;
    }
    // The folder of a listing may be the root; the same characters are refused.
    EXPECT_EQ(join_remote_path("/photo", "./").value(), "/photo");
    EXPECT_EQ(join_remote_path("/photo", "a\r").error().kind(), ErrorKind::NasInvalidPath);
    auto long_path = join_entry_path("/photo", std::string(4097, 'x'));
    ASSERT_FALSE(long_path.ok());
    // The over-long detail is cut to 300 characters plus "…".
    EXPECT_EQ(detail_of(long_path.error()), std::string(300, 'x') + "\xE2\x80\xA6");
    // ASCII controls, DEL, and the C1 range ends U+0080 and U+009F are flagged. Accented letters,
    // U+00A0 and CJK text are not.
    for (const std::string& bad : std::vector<std::string>{"\x7f", "\x1b", "\r", "\n", std::string(1, '\0'), "\xc2\x80", "\xc2\x9f"})
        EXPECT_TRUE(has_control_character("x" + bad + "y")) << bad;
    for (std::string good : {"Nyár", "\xc2\xa0", "\xc3\x80", "日本"}) EXPECT_FALSE(has_control_character(good)) << good;
}

TEST(EntryName, RefusesNamesThatLeaveTheFolder) {
    // Names that are "." or "..", or that contain a slash, NUL, tab or DEL, are refused. Empty,
    // blank and "..." names pass this check.
    for (const std::string& bad : std::vector<std::string>{".", "..", "a/b", "/", std::string("a\0b", 3), "tab\there", "del\x7f"}) {
        auto r = validate_entry_name(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().kind(), ErrorKind::NasInvalidPath);
    }
    for (std::string good : {"", "  ", "...", "Nyár 2024", "a.b"}) EXPECT_TRUE(validate_entry_name(good).ok()) << good;
}

TEST(FileStationRequest, QueryAndParameterEncodings) {
    // The value is written as a JSON string, and then every byte outside letters and digits is
    // percent-encoded. The space becomes %20, UTF-8 bytes become %XX each, and the quote and
    // backslash are JSON-escaped first.
    EXPECT_EQ(json_string_param("/photo/Nyár 2024"), "%22%2Fphoto%2FNy%C3%A1r%202024%22");
    EXPECT_EQ(json_string_param("a\"b\\c"), "%22a%5C%22b%5C%5Cc%22");
    EXPECT_EQ(json_array_param({"size", "time"}), "%5B%22size%22%2C%22time%22%5D");
    EXPECT_EQ(json_array_param({}), "%5B%5D");
    // The query is api, version and method in that order, followed by the extra pairs as given.
    EXPECT_EQ(filestation_query("SYNO.FileStation.Delete", 2, "delete", {}),
              "api=SYNO.FileStation.Delete&version=2&method=delete");
    EXPECT_EQ(filestation_query("A", 1, "m", {{"k", "v"}, {"x", "1"}}), "api=A&version=1&method=m&k=v&x=1");
}

TEST(FileStationRequest, DiscoveredPathsThatLeaveTheNasFallBack) {
    // A discovered CGI path is kept only if it is relative and has no "..", "//", query, fragment,
    // space or scheme. Anything else, including an empty path, falls back to "entry.cgi".
    EXPECT_EQ(safe_cgi_path("entry.cgi"), "entry.cgi");
    EXPECT_EQ(safe_cgi_path("FileStation/file_share.cgi"), "FileStation/file_share.cgi");
    for (std::string bad : {"https://other/x", "//other/x", "../x", "a/../x", "/entry.cgi", "x?y", "x#y", "",
                            "a//b", "a b", "ftp:x"})
        EXPECT_EQ(safe_cgi_path(bad), "entry.cgi") << bad;
}

TEST(FileStationReply, CodeMap) {
    // Codes without their own error give nasOperationFailed with the number as detail, from 0 up
    // to the 32-bit maximum.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {102, "nasApiUnavailable:102"}, {104, "nasApiUnavailable:104"}, {105, "nasPermissionDenied:<none>"},
        {106, "nasSessionExpired:<none>"}, {119, "nasSessionExpired:<none>"}, {407, "nasPermissionDenied:<none>"},
        {408, "pathNotFound:408"}, {411, "nasReadOnly:<none>"}, {414, "nasTargetExists:<none>"},
        {416, "nasNoSpace:<none>"}, {406, "nasOperationFailed:406"}, {0, "nasOperationFailed:0"},
        {4294967295u, "nasOperationFailed:4294967295"},
    };
    for (const auto& [code, expected] : cases) {
        auto e = map_filestation_code(code);
        EXPECT_EQ(code_of(e) + ":" + detail_of(e), expected) << code;
    }
}

TEST(FileStationReply, EnvelopeCases) {
    struct Case {
        std::string body;
        bool need_data;
        std::string expected;  // "ok" or the error code
    };
    // With need_data, a missing or null "data" is unknownServerData. So is "success":false without
    // an error. An error code that is not a non-negative integer, a duplicated key, or trailing
    // text after the object gives unexpectedResponse. A body that does not start as JSON after
    // whitespace gives responseNotJson.
    const Case cases[] = {
        {R"({"success":true})", false, "ok"},
        {R"({"success":true})", true, "unknownServerData"},
        {R"({"success":true,"data":null})", true, "unknownServerData"},
        {R"({"success":false})", false, "unknownServerData"},
        {R"({})", false, "unknownServerData"},
        {R"({"success":false,"error":{"code":408}})", false, "pathNotFound"},
        {R"({"success":false,"error":{}})", false, "unexpectedResponse"},
        {R"({"success":false,"error":{"code":-1}})", false, "unexpectedResponse"},
        {R"({"success":false,"error":{"code":1.5}})", false, "unexpectedResponse"},
        {R"({"success":true,"success":true})", false, "unexpectedResponse"},
        {"  <html></html>", false, "responseNotJson"},
        {R"({"success":true} <html>)", false, "unexpectedResponse"},
    };
    for (const auto& c : cases) {
        auto r = parse_envelope(c.body, c.need_data, "");
        EXPECT_EQ(r.ok() ? "ok" : code_of(r.error()), c.expected) << c.body;
    }
}

TEST(FileStationReply, ModifiedTimes) {
    // The time is UTC written as "+00:00", and a value past the representable range gives no
    // string.
    EXPECT_EQ(unix_to_rfc3339_secs(1700000000).value(), "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(unix_to_rfc3339_secs(0).value(), "1970-01-01T00:00:00+00:00");
    EXPECT_FALSE(unix_to_rfc3339_secs(std::numeric_limits<std::int64_t>::max()).has_value());
}

TEST(PublicKeyPin, Form) {
    // Only a single pin with the "sha256//" prefix is valid. A list of two, a bare value, or one
    // that is too short fails.
    EXPECT_TRUE(is_valid_public_key_pin("sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="));
    EXPECT_FALSE(is_valid_public_key_pin("sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;sha256//x"));
    EXPECT_FALSE(is_valid_public_key_pin("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="));
    EXPECT_FALSE(is_valid_public_key_pin("sha256//short="));
}

}  // namespace
}  // namespace palvoria
