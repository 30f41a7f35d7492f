/*
 * Tests the server time readers and the RFC 3339 writer. parse_server_time takes a JSON value and
 * gives an error, no time (for null or blank text), or a Timestamp. format_rfc3339 always writes
 * that Timestamp in UTC with a +00:00 offset. The relaxed reader takes lowercase t and z, "UTC", a
 * space before the offset, the U+2212 minus sign, unpadded fields and spaces around separators,
 * while parse_rfc3339 wants the full form. Further tests check that written text reads back
 * through the strict reader, that the shortcut for the common form gives the general reader's
 * exact result, and that JSON output is the formatted text.
 */
#include "api/server_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palvoria {
namespace {

// Seconds of 2024-05-01T08:00:00Z.
constexpr std::int64_t k20240501T08 = 1714550400;

// Folds the three outcomes into one string: "error: " plus the error text, "none" when the value
// holds no time, or else the UTC text. A single table can then check every kind of result.
std::string parse_text(const Json& value) {
    auto r = parse_server_time(value);
    if (!r.ok()) return "error: " + r.error().text();
    if (!r.value()) return "none";
    return format_rfc3339(*r.value());
}

// Expected texts are after conversion to UTC. "10:00:00+02:00" loses two hours and becomes 08:00,
// and "08:00:00 -0130" gains 1h30 and becomes 09:30. A fraction keeps at most nine digits, so the
// twelve-digit one is cut to nanoseconds, and a second of 60 is kept. Null and blank strings give
// "none", not an error. A missing or hour-only offset is a premature end, and a non-string value
// reports its JSON type.
TEST(ParseServerTime, Table) {
    struct Case {
        Json value;
        std::string expected;
    } cases[] = {
        {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00+00:00"},
        {"2024-5-1 10:00:00 utc", "2024-05-01T10:00:00+00:00"},
        {"2024-05-01t08:00:00Z", "2024-05-01T08:00:00+00:00"},
        {"2024-05-01T08:00:00z", "2024-05-01T08:00:00+00:00"},
        {"2024-05-01T08:00:00UTC", "2024-05-01T08:00:00+00:00"},
        {"2024-05-01T08:00:00 -0130", "2024-05-01T09:30:00+00:00"},
        {"2024-05-01T08:00:00\u221201:00", "2024-05-01T09:00:00+00:00"},
        {"2024 - 05 - 01T 8 : 0 : 0 +00:00", "2024-05-01T08:00:00+00:00"},
        {"  2024-05-01T08:00:00.25+00:00  ", "2024-05-01T08:00:00.250+00:00"},
        {"2024-05-01T08:00:00.123456789123+00:00", "2024-05-01T08:00:00.123456789+00:00"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00+00:00"},
        {nullptr, "none"},
        {"", "none"},
        {"   ", "none"},
        {"2024-05-01T10:00:00", "error: premature end of input"},
        {"2024-05-01", "error: premature end of input"},
        {"2024-05-01T10:00:00+02", "error: premature end of input"},
        {"2024-13-01T10:00:00Z", "error: input is out of range"},
        {"2024-05-01T25:00:00Z", "error: input is out of range"},
        {"2024-05-01T10:00:00+24:00", "error: input is out of range"},
        {"2024-05-01T10:00:00+02:60", "error: input is out of range"},
        {"2023-02-29T10:00:00Z", "error: no possible date and time matching input"},
        {"2024-04-31T10:00:00Z", "error: no possible date and time matching input"},
        {"2024/05/01T10:00:00Z", "error: input contains invalid characters"},
        {"2024-05-01X10:00:00Z", "error: input contains invalid characters"},
        {"2024-05-01T10:00:00.Z", "error: input contains invalid characters"},
        {"yesterday", "error: input contains invalid characters"},
        {"2024-05-01T10:00:00Z x", "error: trailing input"},
        {5, "error: invalid type: integer `5`, expected a string"},
        {true, "error: invalid type: boolean `true`, expected a string"},
    };
    // The dumped JSON value names the row that failed.
    for (const auto& c : cases) EXPECT_EQ(parse_text(c.value), c.expected) << c.value.dump();
}

// 10:00 at +02:00 is 08:00 UTC, so the seconds equal k20240501T08, and the ninth fractional digit
// survives as exactly 1 ns.
TEST(ParseServerTime, ConvertsToUtcWithNanoseconds) {
    auto r = parse_server_time("2024-05-01T10:00:00.000000001+02:00");
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.value().has_value());
    EXPECT_EQ(r.value()->seconds, k20240501T08);
    EXPECT_EQ(r.value()->nanos, 1u);
}

// Inside a record the error gains a position. Column 16 of {"ctime": "soon"} is the closing quote
// of the string value, which is where the position points.
TEST(ParseServerTime, ErrorInsideARecordNamesItsPosition) {
    auto r = json_read::decode_text(R"({"ctime": "soon"})", [](const json_read::Value& v) {
        auto rec = v.record("struct Thing");
        return server_time_field(rec, "ctime");
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "input contains invalid characters at line 1 column 16");
}

// The strict reader also converts offsets: 10:00:00.5 at -02:00 gives 12:00:00.500 UTC. Each bad
// text is a form the relaxed reader takes (unpadded date, " UTC", offset with no colon) or has
// white space at one end.
TEST(Rfc3339, StrictParserWantsTheFullForm) {
    auto ok = parse_rfc3339("2024-05-01T10:00:00.5-02:00");
    ASSERT_TRUE(std::holds_alternative<Timestamp>(ok));
    EXPECT_EQ(format_rfc3339(std::get<Timestamp>(ok)), "2024-05-01T12:00:00.500+00:00");
    for (const char* bad : {"2024-5-1T10:00:00Z", "2024-05-01T10:00:00 UTC", "2024-05-01T10:00:00+0200",
                            " 2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z "}) {
        EXPECT_TRUE(std::holds_alternative<TimeParseError>(parse_rfc3339(bad))) << bad;
    }
}

TEST(Rfc3339, WriterTable) {
    struct Case {
        Timestamp t;
        std::string expected;
    } cases[] = {
        {{k20240501T08, 0}, "2024-05-01T08:00:00+00:00"},
        {{k20240501T08, 250000000}, "2024-05-01T08:00:00.250+00:00"},
        {{k20240501T08, 1000}, "2024-05-01T08:00:00.000001+00:00"},
        {{k20240501T08, 120000}, "2024-05-01T08:00:00.000120+00:00"},
        {{k20240501T08, 1}, "2024-05-01T08:00:00.000000001+00:00"},
        {{0, 0}, "1970-01-01T00:00:00+00:00"},
        {{-1, 0}, "1969-12-31T23:59:59+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.t), c.expected);
}

// The current time brings whatever fraction the clock gives, so equality holds only if the writer
// keeps every nonzero nanosecond digit.
TEST(Rfc3339, WriterAndStrictParserRoundTrip) {
    Timestamp t = Timestamp::now();
    auto back = parse_rfc3339(format_rfc3339(t));
    ASSERT_TRUE(std::holds_alternative<Timestamp>(back));
    EXPECT_EQ(std::get<Timestamp>(back), t);
}

TEST(Rfc3339, ServerTimesAtTheEdgesOfTheCalendarReadBackAfterWriting) {
    // A server's offset can move a time past year 9999 or before year 0; the
    // writer then signs the year, and the strict reader takes that form.
    struct Case {
        const char* server;
        const char* written;
    } cases[] = {
        {"9999-12-31T23:59:59.999999999-23:59", "+10000-01-01T23:58:59.999999999+00:00"},
        {"0000-01-01T00:00:00+23:59", "-0001-12-31T00:01:00+00:00"},
        {"+262143-12-31T23:59:59Z", "+262143-12-31T23:59:59+00:00"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
    };
    // Each case goes relaxed read, then write, then strict read, and both Timestamps must match.
    // Adding 23h59m to 9999-12-31T23:59:59.999999999 crosses into year 10000, written "+10000".
    // Taking 23h59m from 0000-01-01T00:00 gives -0001-12-31T00:01.
    for (const auto& c : cases) {
        auto parsed = parse_rfc3339_relaxed(c.server);
        ASSERT_TRUE(std::holds_alternative<Timestamp>(parsed)) << c.server;
        const std::string written = format_rfc3339(std::get<Timestamp>(parsed));
        EXPECT_EQ(written, c.written);
        auto back = parse_rfc3339(written);
        ASSERT_TRUE(std::holds_alternative<Timestamp>(back)) << written;
        EXPECT_EQ(std::get<Timestamp>(back), std::get<Timestamp>(parsed)) << written;
    }
    // The strict reader still wants four to six digits after a sign.
    for (const char* bad : {"+999-01-01T00:00:00Z", "+1234567-01-01T00:00:00Z", "+-2024-01-01T00:00:00Z"})
        EXPECT_TRUE(std::holds_alternative<TimeParseError>(parse_rfc3339(bad))) << bad;
}

// The common form is read by a shortcut; whatever the text, the result (or
// the error) is the general reader's, in both modes.
TEST(Rfc3339, TheShortcutForTheCommonFormAgreesWithTheGeneralReader) {
    // Valid texts, out-of-range fields and malformed texts near the common form, all to be read
    // the same way by both paths.
    std::vector<std::string> texts = {
        "2024-05-06T07:08:09+00:00", "2024-05-06t07:08:09Z", "2024-05-06 07:08:09z", "2024-05-06T07:08:09.5-01:30",
        "2024-05-06T07:08:09.123456789+05:45", "2024-05-06T07:08:09.1234567891234+00:00", "2024-02-29T00:00:00Z",
        "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z",
        "2024-05-00T00:00:00Z", "2024-05-06T24:00:00Z", "2024-05-06T23:60:00Z", "2016-12-31T23:59:60Z",
        "2024-05-06T07:08:61Z", "2024-05-06T07:08:09+24:00", "2024-05-06T07:08:09+23:59", "2024-05-06T07:08:09-99:00",
        "2024-05-06T07:08:09+05:60", "2024-05-06T07:08:09+05:99", "2024-05-06T07:08:09.Z", "2024-05-06T07:08:09.",
        "2024-05-06T07:08:09+0500", "2024-05-06T07:08:09 UTC", "2024-05-06T07:08:09Z ", "2024-05-06T07:08:09+05:00x",
        "0000-01-01T00:00:00Z", "9999-12-31T23:59:59-23:59", "2024-05-06X07:08:09Z", "2024/05/06T07:08:09Z",
        "2024-05-06T07:08:09", "2024-05-06T07:08:0Z", "-2024-05-06T07:08:09Z", "+2024-05-06T07:08:09Z",
        "2024-05-06T07:08:09\u221201:00",
    };
    // Every one-character change of a few common texts.
    const std::string alphabet = "0159-+:.TtZz x";
    // Each base adds every one-character replacement from the alphabet, every prefix and every
    // one-character deletion. The 25-character first base gives 25 × (14 + 2) = 400 variants.
    for (const std::string base : {"2024-05-06T07:08:09+02:00", "2024-12-31T23:59:59.999Z"}) {
        for (std::size_t i = 0; i < base.size(); ++i) {
            for (char c : alphabet) {
                std::string t = base;
                t[i] = c;
                texts.push_back(t);
            }
            // When i is 0 this adds the empty string.
            texts.push_back(base.substr(0, i));
            texts.push_back(base.substr(0, i) + base.substr(i + 1));
        }
    }
    for (const auto& text : texts) {
        for (bool strict : {false, true}) {
            // The whole TimeParse variant is compared, so an error must match the general reader's
            // error too, not merely fail.
            const TimeParse fast = strict ? parse_rfc3339(text) : parse_rfc3339_relaxed(text);
            const TimeParse general = detail::parse_general(text, strict);
            EXPECT_EQ(fast, general) << text << (strict ? " strict" : " relaxed");
        }
    }
}

// Times written into a reply are the text format_rfc3339 gives.
TEST(Rfc3339, TimesWrittenIntoJsonAreTheFormattedText) {
    // The values include ones far from the present and a nanosecond field of 1500000000, above
    // 999999999. Whatever the writer makes of them, the JSON must be that same text in quotes.
    for (const Timestamp t : {Timestamp{k20240501T08, 0}, Timestamp{k20240501T08, 1}, Timestamp{-1, 250000000},
                              Timestamp{253402300800, 0}, Timestamp{-62167219201, 0}, Timestamp{k20240501T08, 1500000000}}) {
        JsonWriter out;
        write_rfc3339_or_null(out, t);
        EXPECT_EQ(std::move(out).take().text, "\"" + format_rfc3339(t) + "\"");
    }
    // No time is written as JSON null, not as an empty string.
    JsonWriter none;
    write_rfc3339_or_null(none, std::nullopt);
    EXPECT_EQ(std::move(none).take().text, "null");
}

}  // namespace
}  // namespace palvoria
