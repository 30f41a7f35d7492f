/*
 * Tests the strict JSON reader and the record decoders built on it. Text goes through
 * parse_strict, which refuses duplicate keys, excess nesting and anything the JSON library's own
 * parser refuses, and reports errors with a line and column. A record reader then pulls typed
 * fields from the tree, and its type, range and missing-field errors point back into the source
 * text. Numbers must read the same under any LC_NUMERIC locale. Separate tests cover the reply
 * checks that run before decoding, page info, share permission words and UUID text.
 */
#include "api/json_read.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cstdint>

#include "api/client.h"
#include "api/shared_records.h"
#include "core/uuid.h"

namespace palvoria {
namespace {

using json_read::Value;

// Fixture record. quota starts at -2, the same default read_sample passes to value_or, so a test
// can tell an absent quota from any value it sent.
struct Sample {
    std::string email;
    std::string name;
    std::int64_t quota = -2;
    std::optional<std::string> contact;
    std::vector<std::uint32_t> ids;
};

// Reads each kind of field once: a required string, two defaulted fields, a nullable string and a
// vector of u32. The ErrorTable cases check the error text of each kind against this reader.
Sample read_sample(const Value& v) {
    // The name given here is what type errors quote, as in "expected struct Sample" when the
    // top-level value is not an object.
    auto r = v.record("struct Sample");
    Sample s;
    s.email = r.required<std::string>("email");
    s.name = r.value_or<std::string>("name", "");
    s.quota = r.value_or<std::int64_t>("quota", -2);
    // nullable turns only a JSON null into nullopt; any other non-string, such as true, is still a
    // type error.
    s.contact = r.nullable<std::string>("contact");
    s.ids = r.value_or<std::vector<std::uint32_t>>("ids", {});
    return s;
}

// Collapses a decode result into "ok" or the positioned error text, so error cases can be written
// as plain string pairs.
std::string decode_error(std::string_view text) {
    auto r = json_read::decode_text(text, read_sample);
    return r.ok() ? "ok" : r.error().text();
}

// For a duplicate key the column is that of the repeated key's closing quote: in {"a":1,"a":2} the
// second "a" ends at column 10. The same key in two sibling objects is not a duplicate, because
// keys are only compared within one object.
TEST(StrictParse, Table) {
    struct Case {
        std::string text;
        std::string expected;  // "ok" or the message
    } cases[] = {
        {R"({"a":1})", "ok"},
        {" \n[1, 2] \r\n\t", "ok"},
        {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
        {"{\"x\":{\"a\":1,\n\"a\":2}}", "duplicate field `a` at line 2 column 3"},
        {R"([{"a":1},{"a":1}])", "ok"},
        {R"({"a":1} x)",
         "syntax error while parsing value - invalid literal; last read: '1} x'; expected end of input at line 1 column 9"},
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto r = json_read::parse_strict(c.text);
        EXPECT_EQ(r.ok() ? "ok" : r.error().text(), c.expected) << c.text;
    }
}

// Texts read without the library parser must give what it gives: the same
// values and number kinds for every valid text, an error for every other.
TEST(StrictParse, AgreesWithTheLibraryParser) {
    // These cover integers just inside and just outside the 64-bit ranges, an exponent that
    // underflows, every escape kind including a surrogate pair, raw non-ASCII bytes and a
    // byte-order mark in front of the value.
    const std::string valid[] = {
        "0", "-0", "-0.0", "1.5e3", "1E-2", "-12.25e+2", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "1e-400", "123456789012345678901234567890",
        "true", "false", "null", "\"\"", " [ ] ", "{ }", "[1,[2,[3,{}]],{\"a\":[]}]",
        R"("esc \" \\ \/ \b \f \n \r \t \u0000 \u00e9 \u20AC \ud83d\ude00")",
        "\"raw \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7f\"",
        "\xEF\xBB\xBF{\"bom\":1}",
        R"({"k\u0041":1,"kA2":2,"":3})",
        R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":1}]})",
    };
    for (const auto& t : valid) {
        auto r = json_read::parse_strict(t);
        ASSERT_TRUE(r.ok()) << t << ": " << r.error().text();
        const Json library = Json::parse(t);
        // Comparing both the dump and the type checks the number kind too: 18446744073709551615
        // must stay unsigned, while 18446744073709551616 becomes a float in both parsers.
        EXPECT_EQ(r.value().dump(), library.dump()) << t;
        EXPECT_EQ(r.value().type(), library.type()) << t;
    }
    // Each text here breaks one rule: a leading zero, a missing digit, an overflowing exponent, a
    // bad or lone surrogate escape, a raw control character in a string, an invalid or overlong
    // byte sequence, or trailing or missing punctuation.
    const std::string invalid[] = {
        "", " ", "01", "-", "1.", ".5", "1e", "+1", "1e400", "-1e400", "tru", "nulll", "[1,]", "[,1]", "{\"a\"}",
        "{\"a\":}", "{a:1}", "{\"a\":1,}", "[1 2]", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"",
        "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"tab\there\"", "\"\xff\"", "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"open", "[", "]", "{\"a\":1}}", "\xEF\xBB",
        "NaN", "[1]x", "'a'", "{\"a\":1 \"b\":2}",
    };
    for (const auto& t : invalid) {
        auto r = json_read::parse_strict(t);
        EXPECT_FALSE(r.ok()) << t;
        EXPECT_FALSE(Json::accept(t)) << t;
        if (!r.ok()) {
            // Every refusal must carry a specific message; the catch-all text "invalid JSON"
            // counts as a failure here.
            EXPECT_NE(r.error().text(), "invalid JSON") << t;
        }
    }
}

// Plain runs are skipped a word at a time: whatever needs a closer look (the
// closing quote, an escape, a raw control character, a multi-byte or broken
// character) is seen at every place in a word, and the text read agrees with
// the library parser's.
TEST(StrictParse, StringsAgreeWhereverTheSpecialByteFalls) {
    const std::string specials[] = {"\"", "\\n", "\\u00e9", "\x01", "\x1f", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                    "\xff", "\xC3", "\xED\xA0\x80", "\x7f"};
    for (const auto& special : specials) {
        for (std::size_t at = 0; at <= 17; ++at) {
            // With at bytes of 'a' before it and 19 of 'b' after it, the special byte lands at
            // each of 18 successive offsets after the opening quote, and a long plain run still
            // follows it.
            const std::string text = "[\"" + std::string(at, 'a') + special + std::string(19, 'b') + "\"]";
            auto r = json_read::parse_strict(text);
            const bool library_ok = Json::accept(text);
            // ASSERT rather than EXPECT: when the verdicts differ, value() would be read from a
            // failed result.
            ASSERT_EQ(r.ok(), library_ok) << at << " " << text;
            if (library_ok) EXPECT_EQ(r.value(), Json::parse(text)) << at << " " << text;
        }
    }
}

// Escaped keys are compared unescaped; a long object checks every key.
TEST(StrictParse, DuplicateKeysInAnyForm) {
    // Builds 100 keys, each followed by a comma, so either closing key below can be appended.
    std::string many = "{";
    for (int i = 0; i < 100; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    EXPECT_TRUE(json_read::parse_strict(many + "\"last\":0}").ok());
    // k7 repeats a key that lies 92 keys back, so the check must compare against every earlier key
    // and not just the previous one.
    auto late = json_read::parse_strict(many + "\"k7\":0}");
    ASSERT_FALSE(late.ok());
    // message holds the bare text, while text() adds the position.
    EXPECT_EQ(late.error().message, "duplicate field `k7`");
    auto escaped = json_read::parse_strict(R"({"a":1,"\u0061":2})");
    ASSERT_FALSE(escaped.ok());
    EXPECT_EQ(escaped.error().text(), "duplicate field `a` at line 1 column 15");
}

TEST(StrictParse, KeepsKeyOrderAndNumberKinds) {
    // The dump must keep insertion order rather than sorted order, and 1.0 must stay a float
    // instead of being narrowed to an integer.
    auto r = json_read::parse_strict(R"({"z":1,"a":18446744073709551615,"m":1.0,"n":-3})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().dump(), R"({"z":1,"a":18446744073709551615,"m":1.0,"n":-3})");
    EXPECT_TRUE(r.value()["a"].is_number_unsigned());
    EXPECT_TRUE(r.value()["m"].is_number_float());
}

TEST(RecordReader, ReadsFieldsWithDefaults) {
    // The unknown "extra" field is ignored even though it is nested; the absent name and quota
    // take their defaults, and a null contact becomes nullopt.
    auto r = json_read::decode_text(
        R"({"extra":{"nested":[1]},"email":"a@b.c","contact":null,"ids":[1,4294967295]})", read_sample);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value().email, "a@b.c");
    EXPECT_EQ(r.value().name, "");
    EXPECT_EQ(r.value().quota, -2);
    EXPECT_EQ(r.value().contact, std::nullopt);
    EXPECT_EQ(r.value().ids, (std::vector<std::uint32_t>{1, 4294967295u}));
}

// Returns depth copies of open, then inner, then depth copies of close. For example, nested(2,
// "{\"a\":", "}", "1") gives {"a":{"a":1}}.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// The column of the first refused bracket is kMaxDepth + 1, which makes the limit 512. With
// "{\"a\":" as the opener, the 512 openers take 5 × 512 = 2560 columns, so the inner "[" sits at
// column 2561. A 400000-bracket text fails at the same column 513, so the scan stops at the limit
// instead of running on.
TEST(StrictParse, NestingDepthIsLimited) {
    const std::size_t limit = json_read::kMaxDepth;
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {nested(limit), "ok"},
        {nested(limit, "{\"a\":", "}", "1"), "ok"},
        {nested(limit + 1), "recursion limit exceeded at line 1 column 513"},
        {nested(limit, "{\"a\":", "}", "[]"), "recursion limit exceeded at line 1 column 2561"},
        {std::string(400000, '['), "recursion limit exceeded at line 1 column 513"},
        {"\n" + std::string(400000, '['), "recursion limit exceeded at line 2 column 513"},
        // An error before the limit is reached is reported as such.
        {"[[[x" + std::string(400000, '['),
         "syntax error while parsing value - invalid literal; last read: '[[[x' at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto r = json_read::parse_strict(c.text);
        EXPECT_EQ(r.ok() ? "ok" : r.error().text(), c.expected) << c.text.substr(0, 40);
    }
    // Through a record reader, as every reply decoder uses it.
    auto deep = json_read::decode_success_body(std::string(400000, '['), read_sample);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind(), ErrorKind::UnexpectedResponse);
}

TEST(StrictParse, ExcessNestingIgnoresBracketsInStrings) {
    const std::size_t limit = json_read::kMaxDepth;
    // excess_nesting returns nullopt while the depth stays within the limit, and otherwise returns
    // the first depth over it, limit + 1, however much deeper the text goes.
    EXPECT_EQ(json_read::excess_nesting(nested(limit)), std::nullopt);
    EXPECT_EQ(json_read::excess_nesting(nested(limit + 1)), limit + 1);
    EXPECT_EQ(json_read::excess_nesting(std::string(400000, '[')), limit + 1);
    EXPECT_EQ(json_read::excess_nesting("[\"" + std::string(1000, '[') + "\"]"), std::nullopt);
    // The escaped quote \" does not end the string, so the braces after it are still string
    // content and are not counted.
    EXPECT_EQ(json_read::excess_nesting("[\"\\\"" + std::string(1000, '{') + "\"]"), std::nullopt);
    // Closing brackets give depth back; many shallow values are no deep one.
    std::string wide;
    // Each "[[]]" goes two deep and closes again, so 2000 of them never get past depth 2.
    for (int i = 0; i < 2000; ++i) wide += "[[]]";
    EXPECT_EQ(json_read::excess_nesting(wide), std::nullopt);
}

// Type and range errors point at the last character of the offending value: 5 in {"email":5} is at
// column 10. A missing field points at the closing brace, column 2 of {}. Floats are quoted in a
// short form, such as 1000.0 for 1e3 and 1e+16 for 1e16.
TEST(RecordReader, ErrorTable) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {R"({})", "missing field `email` at line 1 column 2"},
        {R"({"email":null})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"email":5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
        {R"({"email":"x","name":null})", "invalid type: null, expected a string at line 1 column 24"},
        {R"({"email":"x","quota":"5"})", "invalid type: string \"5\", expected i64 at line 1 column 24"},
        {R"({"email":"x","quota":1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 24"},
        {R"({"email":"x","quota":1e3})", "invalid type: floating point `1000.0`, expected i64 at line 1 column 24"},
        {R"({"email":"x","quota":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 40"},
        {R"({"email":"x","ids":[-1]})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
        {R"({"email":"x","ids":[4294967296]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
        {R"({"email":"x","ids":{}})", "invalid type: map, expected a sequence at line 1 column 21"},
        {R"({"email":"x","contact":true})", "invalid type: boolean `true`, expected a string at line 1 column 27"},
        {R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
        {R"([1])", "invalid type: sequence, expected struct Sample at line 1 column 3"},
        {R"({"email":"x","email":"y"})", "duplicate field `email` at line 1 column 20"},
        // Numbers far outside the integer range are described, not converted.
        {R"({"email":"x","quota":-5555555555555555555555555555555555555555})",
         "invalid type: floating point `-5.555555555555555e+39`, expected i64 at line 1 column 62"},
        {R"({"email":"x","quota":1e300})", "invalid type: floating point `1e+300`, expected i64 at line 1 column 26"},
        {R"({"email":"x","quota":1e16})", "invalid type: floating point `1e+16`, expected i64 at line 1 column 25"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.expected) << c.text;
}

TEST(RecordReader, IntegerBoundsAreExact) {
    // Reads a bare number through as_i64, so the exact edges of the signed range can be checked.
    auto read = [](std::string_view text) {
        return json_read::decode_text(text, [](const Value& v) { return v.as_i64(); });
    };
    EXPECT_EQ(read("-9223372036854775808").value(), INT64_MIN);
    EXPECT_EQ(read("9223372036854775807").value(), INT64_MAX);
    EXPECT_FALSE(read("9223372036854775808").ok());
    EXPECT_EQ(read("-0").value(), 0);
    auto u64 = json_read::decode_text("18446744073709551615", [](const Value& v) { return v.as_u64(); });
    EXPECT_EQ(u64.value(), UINT64_MAX);
    // One past UINT64_MAX no longer fits 64 bits, so it is parsed as a float and refused as a
    // floating point value rather than as an out-of-range integer.
    auto too_big = json_read::decode_text("18446744073709551616", [](const Value& v) { return v.as_u64(); });
    ASSERT_FALSE(too_big.ok());
    EXPECT_NE(too_big.error().message.find("floating point"), std::string::npos);
}

// A Hungarian or Romanian desktop writes "0,5": the C library's strtod
// follows it and stops at the "." of a JSON number. Numbers must read as
// they do in the C locale, bit for bit, and be quoted with a "." in errors:
// the same under the decimal-comma desktops of the interface's two other
// languages (scripts/install-deps.sh makes both) and under C.UTF-8.
TEST(StrictParse, NumbersReadAlikeInEveryLocale) {
    // Saves the current LC_NUMERIC setting and puts it back on scope exit, even when an ASSERT
    // returns early, so later tests see the locale they started with.
    struct Restore {
        std::string previous = std::setlocale(LC_NUMERIC, nullptr);
        ~Restore() { std::setlocale(LC_NUMERIC, previous.c_str()); }
    } restore;
    // The overflow cases give a column equal to the last character of the number: the 45-character
    // reply prefix plus 5 characters for 1e400 gives column 50.
    struct Case {
        std::string text;
        std::optional<double> value;  // nullopt: refused
        std::string shown;            // how an error quotes the value, or the refusal
    } cases[] = {
        {"0.5", 0.5, "0.5"},
        {"1500.25", 1500.25, "1500.25"},
        {"-12.25e+2", -1225.0, "-1225.0"},
        {"1.5e3", 1500.0, "1500.0"},
        {"1E-2", 0.01, "0.01"},
        {"0.1", 0.1, "0.1"},
        {"3.141592653589793", 3.141592653589793, "3.141592653589793"},
        {"-0.0", -0.0, "-0.0"},
        {"0e5", 0.0, "0.0"},
        {"1e308", 1e308, "1e+308"},
        {"1.7976931348623157e308", DBL_MAX, "1.7976931348623157e+308"},
        {"-1.7976931348623157e308", -DBL_MAX, "-1.7976931348623157e+308"},
        {"2.2250738585072014e-308", DBL_MIN, "2.2250738585072014e-308"},
        {"4.9406564584124654e-324", 4.9406564584124654e-324, "5e-324"},
        // Too small for a double: zero of the same sign, as in the C locale.
        {"1e-400", 0.0, "0.0"},
        {"-1e-400", -0.0, "-0.0"},
        // Integers beyond 64 bits are read as floating point too.
        {"123456789012345678901234567890", 1.2345678901234568e29, "1.2345678901234568e+29"},
        {"-9223372036854775809", -9223372036854775808.0, "-9.223372036854776e+18"},
        {"18446744073709551616", 18446744073709551616.0, "1.8446744073709552e+19"},
        // Too large for a double: refused, as in the C locale.
        {"1e400", std::nullopt, "number overflow parsing '1e400' at line 1 column 50"},
        {"-1e400", std::nullopt, "number overflow parsing '-1e400' at line 1 column 51"},
        {"1.7976931348623159e308", std::nullopt,
         "number overflow parsing '1.7976931348623159e308' at line 1 column 67"},
    };
    auto read_limit = [](const Value& v) {
        auto r = v.record("struct UserLimits");
        r.required<std::string>("email");
        return r.required<double>("upload_rate_limit");
    };
    // C.UTF-8 keeps "." as the decimal point; the other two locales must really use ",", or the
    // test would not exercise the comma case.
    for (const char* locale : {"hu_HU.UTF-8", "ro_RO.UTF-8", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_NUMERIC, locale), nullptr) << locale << " is not installed";
        if (std::string_view(locale) != "C.UTF-8") ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        for (const auto& c : cases) {
            // A single-user reply as Seafile 11 writes it.
            const std::string reply =
                R"({"email":"a@example.org","upload_rate_limit":)" + c.text + R"(,"download_rate_limit":0.0})";
            auto read = json_read::decode_text(reply, read_limit);
            if (!c.value) {
                ASSERT_FALSE(read.ok()) << c.text;
                EXPECT_EQ(read.error().text(), c.shown) << c.text;
                continue;
            }
            EXPECT_TRUE(read.ok()) << c.text << ": " << read.error().text();
            if (!read.ok()) continue;
            // Compares bit patterns, so -0.0 and 0.0 count as different and a value that is off by
            // even one unit in the last place fails.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read.value()), std::bit_cast<std::uint64_t>(*c.value))
                << c.text << " read as " << read.value();
            auto tree = json_read::parse_strict(c.text);
            ASSERT_TRUE(tree.ok()) << c.text;
            EXPECT_TRUE(tree.value().is_number_float()) << c.text;
            // The bare number is a float to as_i64, and the error column equals the text length
            // because the value ends at the last character.
            auto as_integer = json_read::decode_text(c.text, [](const Value& v) { return v.as_i64(); });
            ASSERT_FALSE(as_integer.ok()) << c.text;
            EXPECT_EQ(as_integer.error().text(), "invalid type: floating point `" + c.shown +
                                                     "`, expected i64 at line 1 column " + std::to_string(c.text.size()))
                << c.text;
        }
    }
}

// An in-memory tree has no source text, so decode_json errors carry no line or column.
TEST(RecordReader, PlainJsonHasNoPosition) {
    Json j = Json::object();
    auto r = json_read::decode_json(j, read_sample);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "missing field `email`");
}

// Text whose first non-space character is "<" is classed as ResponseNotJson. JSON that parses but
// does not fit the reader is UnexpectedResponse, with a position.
TEST(DecodeSuccessBody, HtmlJsonAndFailures) {
    auto read = [](const Value& v) { return v.record("struct One").required<std::string>("a"); };
    auto html = json_read::decode_success_body("  \n<!DOCTYPE html>", read);
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error().kind(), ErrorKind::ResponseNotJson);
    auto bad = json_read::decode_success_body(R"({"b":1})", read);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), ErrorKind::UnexpectedResponse);
    EXPECT_EQ(bad.error().text(), "missing field `a` at line 1 column 7");
    auto good = json_read::decode_success_body(R"({"a":"x"})", read);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), "x");
}

// Page info comes either as an object with has_next_page and current_page, or as an array of up to
// two elements in that order. Absent entries default to false and 1, and a third array element is
// reported at its own column, 11.
TEST(PageInfo, ObjectArrayAndErrors) {
    auto read = [](std::string_view text) { return json_read::decode_text(text, read_page_info); };
    struct Case {
        std::string text;
        std::optional<PageInfo> expected;
        std::string error;
    } cases[] = {
        {"{}", PageInfo{false, 1}, ""},
        {R"({"has_next_page":true,"current_page":3,"other":[1]})", PageInfo{true, 3}, ""},
        {"[]", PageInfo{false, 1}, ""},
        {"[true]", PageInfo{true, 1}, ""},
        {"[true, 7]", PageInfo{true, 7}, ""},
        {R"({"has_next_page":null})", std::nullopt, "invalid type: null, expected a boolean at line 1 column 21"},
        {R"({"current_page":null})", std::nullopt, "invalid type: null, expected u32 at line 1 column 20"},
        {R"({"current_page":-1})", std::nullopt, "invalid value: integer `-1`, expected u32 at line 1 column 18"},
        {R"({"has_next_page":true,"has_next_page":false})", std::nullopt,
         "duplicate field `has_next_page` at line 1 column 37"},
        {"[true, 1, 2]", std::nullopt, "trailing characters at line 1 column 11"},
        {"5", std::nullopt, "invalid type: integer `5`, expected struct PageInfo at line 1 column 1"},
        {"null", std::nullopt, "invalid type: null, expected struct PageInfo at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto r = read(c.text);
        if (c.expected) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
            EXPECT_EQ(r.value(), *c.expected) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().text(), c.error) << c.text;
        }
    }
}

// Only the exact lower-case words map to a kind; anything else, including different case, padding
// or an empty word, is Other. text() always gives back the word unchanged.
TEST(SharePermissionWord, ExactWordsOnly) {
    using K = SharePermission::Kind;
    struct Case {
        std::string word;
        K kind;
    } cases[] = {
        {"r", K::Read}, {"rw", K::ReadWrite}, {"admin", K::Admin}, {"RW", K::Other},
        {"", K::Other}, {" r", K::Other},    {"cloud-edit", K::Other},
    };
    for (const auto& c : cases) {
        auto p = parse_share_permission(c.word);
        EXPECT_EQ(p.kind(), c.kind) << c.word;
        EXPECT_EQ(p.text(), c.word);
    }
}

// 2xx bodies are returned as text, and 401 maps to InvalidCredentials without any rule. 403, 404
// and 400 go through the rules. A bad_request rule that returns nullopt falls back to the generic
// "HTTP <status>: <body>" detail.
TEST(CheckReply, CommonShape) {
    StatusRules rules;
    rules.forbidden = [] { return AppError::UserManagementNotPermitted(); };
    rules.not_found = [] { return AppError::UserNotFound(); };
    rules.bad_request = [](const std::string& body) -> std::optional<AppError> {
        if (body.find("weak") != std::string::npos) return AppError::WeakPassword("weak");
        return std::nullopt;
    };
    auto reply = [](std::uint16_t status, std::string body) {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    EXPECT_EQ(check_reply(reply(200, "{}"), rules).value(), "{}");
    // An invalid UTF-8 byte in a success body is replaced with U+FFFD rather than refused.
    EXPECT_EQ(check_reply(reply(201, "x\xff"), rules).value(), "x\ufffd");
    EXPECT_EQ(check_reply(reply(401, ""), rules).error().kind(), ErrorKind::InvalidCredentials);
    EXPECT_EQ(check_reply(reply(403, ""), rules).error().kind(), ErrorKind::UserManagementNotPermitted);
    EXPECT_EQ(check_reply(reply(404, ""), rules).error().kind(), ErrorKind::UserNotFound);
    EXPECT_EQ(check_reply(reply(400, "weak"), rules).error().kind(), ErrorKind::WeakPassword);
    auto other400 = check_reply(reply(400, R"({"error_msg":"bad"})"), rules);
    EXPECT_EQ(error_detail(other400.error()), R"(HTTP 400: {"error_msg":"bad"})");
    // With no 404 rule the generic detail is used, and it shortens an HTML body to "HTML" and a
    // whitespace-only body to "empty".
    auto no_404_rule = check_reply(reply(404, "<html>"), StatusRules{});
    EXPECT_EQ(error_detail(no_404_rule.error()), "HTTP 404: HTML");
    EXPECT_EQ(error_detail(check_reply(reply(500, "  "), rules).error()), "HTTP 500: empty");

    // A body_error wins over the 200 status, so a cut-off body is reported as a network failure
    // and never returned.
    Reply broken = reply(200, "partial");
    broken.body_error = AppError::Network("cut");
    EXPECT_EQ(check_reply(broken, rules).error().kind(), ErrorKind::Network);
}

// Braced, upper-case, unhyphenated and urn: forms all parse, and to_string gives the lower-case
// hyphenated form; a string with one hex digit too few is refused.
TEST(UuidText, AcceptedFormsBecomeLowerCaseHyphenated) {
    const std::string expected = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    for (const char* form : {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                             "6f9619ff8b86d011b42d00c04fc964ff", "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff"}) {
        auto id = Uuid::parse(form);
        ASSERT_TRUE(id.has_value()) << form;
        EXPECT_EQ(id->to_string(), expected);
    }
    EXPECT_FALSE(Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964f").has_value());
}

}  // namespace
}  // namespace palvoria
