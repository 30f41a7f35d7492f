/*
 * Tests the text helpers used on server replies. body_excerpt turns a body into "empty", "HTML",
 * or trimmed text cut at 300 code points with an ellipsis. api_error_text and
 * file_server_error_text take a message from a JSON error body and otherwise fall back to that
 * excerpt. The file also covers the path, query and form percent-encoders and the UTF-8 helpers
 * that check, sanitize, count and trim.
 */
#include "api/text.h"
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace palvoria {
namespace {

// Builds n copies of s, for inputs at and just past the length limits.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Blank includes Unicode white space such as no-break and ideographic space. A body whose trimmed
// start is an HTML tag or doctype is "HTML", but a "<" inside text is kept. The limit counts code
// points: 300 "é" (600 bytes) are kept whole and 301 are cut. Trimming comes before counting, so
// 300 "b" with two spaces on each side gets no ellipsis.
TEST(BodyExcerpt, Table) {
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string body;
        std::string expected;
    } cases[] = {
        {"", "empty"},
        {"   ", "empty"},
        {"\t\r\n \u00a0\u3000", "empty"},
        {"  <!DOCTYPE html><html></html>", "HTML"},
        {"\n<html>", "HTML"},
        {"  plain text  ", "plain text"},
        {"{\"error_msg\":\"x\"}", "{\"error_msg\":\"x\"}"},
        {repeat("a", 300), repeat("a", 300)},
        {repeat("a", 301), repeat("a", 300) + ellipsis},
        {repeat("\u00e9", 300), repeat("\u00e9", 300)},
        {repeat("\u00e9", 301), repeat("\u00e9", 300) + ellipsis},
        {"  " + repeat("b", 300) + "  ", repeat("b", 300)},
        {"x<y", "x<y"},
    };
    for (const auto& c : cases) EXPECT_EQ(body_excerpt(c.body), c.expected) << c.body;
}

TEST(BodyExcerpt, InvalidUtf8BecomesReplacementCharacter) {
    // The invalid byte 0xff becomes U+FFFD and the bytes around it stay.
    EXPECT_EQ(body_excerpt("ab\xff" "c"), "ab\ufffd" "c");
}

// A nonempty error_msg string is returned as it is, untrimmed. An empty string, a non-string,
// another key or a non-object body falls back to body_excerpt, which returns short text whole.
TEST(ApiErrorText, Table) {
    struct Case {
        std::string body;
        std::string expected;
    } cases[] = {
        {R"({"error_msg":"  Permission denied.  "})", "  Permission denied.  "},
        {R"({"error_msg":"User a@b.c not found."})", "User a@b.c not found."},
        {R"({"error_msg":""})", R"({"error_msg":""})"},
        {R"({"error_msg":5})", R"({"error_msg":5})"},
        {R"({"error":"gone"})", R"({"error":"gone"})"},
        {R"(["error_msg"])", R"(["error_msg"])"},
        {"not json", "not json"},
        {"   ", "empty"},
        {"<html>", "HTML"},
    };
    for (const auto& c : cases) EXPECT_EQ(api_error_text(c.body), c.expected) << c.body;
}

// Unlike api_error_text, the "error" string is trimmed. A value that is blank after trimming, or
// not a string, falls back to the excerpt.
TEST(FileServerErrorText, Table) {
    struct Case {
        std::string body;
        std::string expected;
    } cases[] = {
        {R"({"error":"  gone "})", "gone"},
        {R"({"error":"File not found"})", "File not found"},
        {R"({"error":"   "})", R"({"error":"   "})"},
        {R"({"error":null})", R"({"error":null})"},
        {R"({"error_msg":"x"})", R"({"error_msg":"x"})"},
        {"", "empty"},
        {"<!DOCTYPE html>", "HTML"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_server_error_text(c.body), c.expected) << c.body;
}

// Space becomes %20 in a path but + in a query or form. Only the form encoder escapes ~ (as %7E)
// and leaves * as it is, while the other two give %2A. "." and ".." pass through unchanged.
// Non-ASCII is encoded byte by byte from UTF-8, so é gives %C3%A9, and NUL and DEL are encoded
// too.
TEST(Encoders, Table) {
    struct Case {
        std::string value;
        std::string path_segment;
        std::string query_value;
        std::string form_value;
    } cases[] = {
        {"", "", "", ""},
        {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~", "AZaz09-._%7E"},
        {"a b", "a%20b", "a+b", "a+b"},
        {"a+b", "a%2Bb", "a%2Bb", "a%2Bb"},
        {"a b+c&d#", "a%20b%2Bc%26d%23", "a+b%2Bc%26d%23", "a+b%2Bc%26d%23"},
        {"a b@x/\u00e9", "a%20b%40x%2F%C3%A9", "a+b%40x%2F%C3%A9", "a+b%40x%2F%C3%A9"},
        {"x+y@z", "x%2By%40z", "x%2By%40z", "x%2By%40z"},
        {"*", "%2A", "%2A", "*"},
        {"..", "..", "..", ".."},
        {"?=%", "%3F%3D%25", "%3F%3D%25", "%3F%3D%25"},
        {std::string("\0\x7f", 2), "%00%7F", "%00%7F", "%00%7F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_path_segment(c.value), c.path_segment) << c.value;
        EXPECT_EQ(encode_query_value(c.value), c.query_value) << c.value;
        EXPECT_EQ(encode_form_value(c.value), c.form_value) << c.value;
    }
}

TEST(Utf8, SanitizeReplacesEachInvalidSequence) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"\u00e9\u4e2d\U0001F600", "\u00e9\u4e2d\U0001F600"},
        {"\xff", "\ufffd"},
        {"a\xc3", "a\ufffd"},                     // cut two-byte sequence
        {"\xe4\xb8", "\ufffd"},                   // cut three-byte sequence: one replacement
        {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},   // surrogate: not UTF-8
        {"\xc0\xaf", "\ufffd\ufffd"},             // overlong
        {"\ufffd", "\ufffd"},
    };
    // A cut multi-byte sequence gives one U+FFFD. Bytes that can never start a valid sequence, as
    // in the encoded surrogate and the overlong form, give one each.
    for (const auto& c : cases) EXPECT_EQ(sanitize_utf8(c.in), c.out);
    // One-, two-, three- and four-byte characters count as one code point each: 4.
    EXPECT_EQ(count_code_points("a\u00e9\u4e2d\U0001F600"), 4u);
}

// Valid text is taken in runs of eight ASCII bytes: a bad byte or a sequence
// at any place around those runs is still seen.
TEST(Utf8, BadBytesAreFoundWhereverTheyStandAmongAsciiRuns) {
    // before runs from 0 to 17, so the bad sequence falls at every offset across two eight-byte
    // runs and one more. The bad sequences are a byte never valid, a lone lead byte, an encoded
    // surrogate, and a four-byte sequence above U+10FFFF. The first U+FFFD must sit at index
    // before, which shows the leading ASCII was copied unchanged.
    for (std::size_t before = 0; before <= 17; ++before) {
        for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
            const std::string lead(before, 'a'), tail(after, 'b');
            for (const char* bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
                const std::string text = lead + bad + tail;
                EXPECT_FALSE(is_valid_utf8(text)) << before << "/" << after;
                EXPECT_EQ(sanitize_utf8(text).find("\ufffd"), before) << before << "/" << after;
            }
            // The valid case mixes a two-byte and a four-byte character at the same offsets.
            const std::string good = lead + "\u00e9\U0001F600" + tail;
            EXPECT_TRUE(is_valid_utf8(good)) << before << "/" << after;
            EXPECT_EQ(sanitize_utf8(good), good);
        }
    }
}

TEST(Utf8, TrimUsesUnicodeWhiteSpace) {
    // The em space, no-break space and medium mathematical space are trimmed, while the spaces
    // inside stay.
    EXPECT_EQ(trim_unicode("\u2003 x y \u00a0\u205f"), "x y");
    EXPECT_EQ(trim_unicode("\u200bx"), "\u200bx");  // zero width space is not white space
    EXPECT_EQ(trim_unicode_start("  x "), "x ");
    EXPECT_EQ(trim_unicode_end("  x \u3000"), "  x");
    EXPECT_EQ(trim_unicode("\u3000"), "");
    // ASCII white space is the five controls \t to \r and the space; \x1c is not.
    EXPECT_EQ(trim_unicode("\t\v\f\r\n \x1cx\x1c \r\n\u0085"), "\x1cx\x1c");
}

}  // namespace
}  // namespace palvoria
