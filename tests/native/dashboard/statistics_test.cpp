// dashboard_series: the four statistics series, their window, their row
// rules and their per-series errors, against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <limits>

#include "api/admin_statistics.h"
#include "harness.h"

namespace palvoria {
namespace {

using dashboard_test::Answer;
using dashboard_test::FakeReply;
using dashboard_test::FakeSeafile;
using dashboard_test::state_for;
using testing::community_edition_statistics;
using testing::RecordedRequest;
using testing::kStatsActiveUsersPath;
using testing::kStatsFileOpsPath;
using testing::kStatsStoragePath;
using testing::kStatsTrafficPath;
using testing::serve_statistics;
using testing::stats_paths;

// 2026-12-17 06:02:17 UTC.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1797487337));
// Every call returns kNow, so each window the code builds can be compared with literal strings and
// computed differences.
WallClock fixed_clock() {
    return [] { return kNow; };
}

// Recorded paths begin with a slash but the `stats_paths()` entries and the `kStats*Path`
// constants do not, so the slash is added before comparing. Every matching request is kept, so a
// caller can check that a series was asked for exactly once.
std::vector<RecordedRequest> requests_for(const FakeSeafile& f, std::string_view path) {
    std::vector<RecordedRequest> out;
    for (auto& r : f.requests())
        if (r.path == "/" + std::string(path)) out.push_back(r);
    return out;
}

// "YYYY-MM-DD HH:MM:SS" (UTC) → seconds since 1970.
std::int64_t parse_stats_time(const std::string& text) {
    // `tm` is zero-initialised so fields that `sscanf` does not fill, such as `tm_isdst`, are
    // zero. The EXPECT fails the test unless all six fields were read.
    std::tm tm{};
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                          &tm.tm_min, &tm.tm_sec),
              6)
        << text;
    // `std::tm` counts years from 1900 and months from 0. For example, a text year of 2000 becomes
    // 100 and month 1 becomes 0. `timegm` then reads the fields as UTC, where `mktime` would apply
    // the local zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&tm));
}

// `serve_statistics(f, 2)` sets up all four series first, and `reply` is then registered for the
// one path under test. `fetch_dashboard_series` is called directly with a seven-day range and the
// fixed clock. This skips the command layer and the session slot, and only the part under `key` is
// returned.
Json series_of(FakeSeafile& f, std::string_view path, FakeReply reply, std::string_view key) {
    serve_statistics(f, 2);
    f.on("GET", std::string(path), std::move(reply));
    auto client = f.make_client("T");
    EXPECT_TRUE(client.ok());
    Json all = fetch_dashboard_series(client.value(), 7, fixed_clock());
    return all[std::string(key)];
}

// `stats_window` puts the start `days` before `now` and the end at `now`, written in UTC with a
// blank between date and time. A range of 0 makes start and end equal. In the query actually sent,
// that blank is percent-encoded as `%20`, not written as `+`.
TEST(StatsWindow, IsWrittenInUtcWithTheBlankAsPercentTwentyOnTheWire) {
    EXPECT_EQ(stats_window("x/", 7, kNow).value(), "x/?start=2026-12-10 06:02:17&end=2026-12-17 06:02:17");
    EXPECT_EQ(stats_window("x/", 0, kNow).value(), "x/?start=2026-12-17 06:02:17&end=2026-12-17 06:02:17");
    EXPECT_EQ(stats_window("x/", 90, kNow).value(), "x/?start=2026-09-18 06:02:17&end=2026-12-17 06:02:17");

    FakeSeafile f;
    serve_statistics(f, 1);
    auto client = f.make_client("T");
    ASSERT_TRUE(client.ok());
    Json out = fetch_dashboard_series(client.value(), 7, fixed_clock());
    // There is exactly one GET per series. The output is printed on failure to show which series
    // went wrong.
    ASSERT_EQ(f.request_count(), 4u) << out.dump();
    for (const auto& path : stats_paths()) {
        auto rs = requests_for(f, path);
        ASSERT_EQ(rs.size(), 1u) << path;
        EXPECT_EQ(rs[0].query, "start=2026-12-10%2006:02:17&end=2026-12-17%2006:02:17");
        EXPECT_EQ(rs[0].header("Authorization"), "Token T");
    }
}

// `format_stats_time` covers -62135596800 through 253402300799 seconds inclusive, and one second
// past either end gives `nullopt`. A range of 4294967295 days is about 3.7e14 seconds before now,
// far below the lower bound. So every series fails locally as `invalidRequestData`, and
// `request_count` stays 0.
TEST(StatsWindow, ARangeBeyondTheCalendarFailsEachSeriesWithoutARequest) {
    EXPECT_EQ(format_stats_time(0), "1970-01-01 00:00:00");
    EXPECT_EQ(format_stats_time(-1), "1969-12-31 23:59:59");
    EXPECT_EQ(format_stats_time(253402300799), "9999-12-31 23:59:59");
    EXPECT_EQ(format_stats_time(253402300800), std::nullopt);
    EXPECT_EQ(format_stats_time(-62135596800), "0001-01-01 00:00:00");
    EXPECT_EQ(format_stats_time(-62135596801), std::nullopt);

    FakeSeafile f;
    serve_statistics(f, 1);
    AppState state = state_for(&f);
    // The largest `uint32` still passes argument parsing, which is why the failure shows up per
    // series. By contrast, 4294967296 is rejected as an argument error in the no-session test
    // below.
    Answer a = RUN_CMD(state, dashboard_series, Json{{"rangeDays", std::numeric_limits<std::uint32_t>::max()}});
    for (const char* key : {"storage", "activeUsers", "fileOperations", "traffic"}) {
        EXPECT_EQ(a.json()[key]["data"], nullptr);
        EXPECT_EQ(a.json()[key]["error"], "invalidRequestData");
    }
    EXPECT_EQ(f.request_count(), 0u);
}

// Keys are read in iteration order, so the result object must keep the insertion order storage,
// activeUsers, fileOperations, traffic. The checked rows show server member names rewritten into
// the camelCase names the interface expects.
TEST(DashboardSeries, ReturnsTheFourSeriesInOrderWithTheirRowsInInterfaceNames) {
    FakeSeafile f;
    serve_statistics(f, 3);
    AppState state = state_for(&f);
    Answer a = RUN_CMD(state, dashboard_series, Json{{"rangeDays", 7}});
    const Json& out = a.json();
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"storage", "activeUsers", "fileOperations", "traffic"}));
    EXPECT_EQ(out["storage"]["data"][2].dump(), R"({"datetime":"2026-12-16T00:00:00+00:00","totalStorage":1020000000})");
    EXPECT_EQ(out["activeUsers"]["data"][0].dump(), R"({"datetime":"2026-12-14T00:00:00+00:00","count":3})");
    EXPECT_EQ(out["fileOperations"]["data"][1].dump(),
              R"({"datetime":"2026-12-15T00:00:00+00:00","added":1,"visited":11,"deleted":1,"modified":1})");
    EXPECT_EQ(out["traffic"]["data"][1].dump(),
              R"({"datetime":"2026-12-15T00:00:00+00:00","webUp":1000,"webDown":2000,"syncUp":300,)"
              R"("syncDown":400,"linkUp":0,"linkDown":50})");
    for (const char* key : {"storage", "activeUsers", "fileOperations", "traffic"}) {
        EXPECT_EQ(out[key]["error"], nullptr);
        EXPECT_EQ(out[key]["data"].size(), 3u);
    }

    // Each request carries a window of exactly the range, start before end.
    for (const auto& path : stats_paths()) {
        auto rs = requests_for(f, path);
        ASSERT_EQ(rs.size(), 1u);
        auto start = rs[0].query_value("start");
        auto end = rs[0].query_value("end");
        ASSERT_TRUE(start && end);
        // 604800 = 7 × 86400, so the end is exactly `rangeDays` whole days after the start.
        EXPECT_EQ(parse_stats_time(*end) - parse_stats_time(*start), 604800) << *start << " / " << *end;
        // The query is checked in its raw, still-encoded form, so a blank sent unencoded or as `+`
        // would fail this check.
        EXPECT_THAT(rs[0].query, ::testing::HasSubstr("%20"));
    }
}

// A 404 on one series becomes `data: null` with `unexpectedResponse` inside that series only. The
// command as a whole still returns a value, and the other three keep the two rows
// `serve_statistics` gave them.
TEST(DashboardSeries, OneFailingSeriesLeavesTheOthersIntact) {
    FakeSeafile f;
    serve_statistics(f, 2);
    f.on("GET", kStatsActiveUsersPath, FakeReply::error_msg(404, "Not found."));
    AppState state = state_for(&f);
    const Json out = RUN_CMD(state, dashboard_series, Json{{"rangeDays", 30}}).json();
    EXPECT_EQ(out["activeUsers"].dump(), R"({"data":null,"error":"unexpectedResponse"})");
    EXPECT_EQ(out["storage"]["data"].size(), 2u);
    EXPECT_EQ(out["fileOperations"]["data"].size(), 2u);
    EXPECT_EQ(out["traffic"]["data"].size(), 2u);
}

// All four requests are still sent, and every one comes back as the same per-series error rather
// than failing the whole command.
TEST(DashboardSeries, ACommunityEditionServerAnswersEverySeriesWithUnexpectedResponse) {
    FakeSeafile f;
    community_edition_statistics(f);
    AppState state = state_for(&f);
    const Json out = RUN_CMD(state, dashboard_series, Json{{"rangeDays", 7}}).json();
    EXPECT_EQ(out.dump(), R"({"storage":{"data":null,"error":"unexpectedResponse"},)"
                          R"("activeUsers":{"data":null,"error":"unexpectedResponse"},)"
                          R"("fileOperations":{"data":null,"error":"unexpectedResponse"},)"
                          R"("traffic":{"data":null,"error":"unexpectedResponse"}})");
    EXPECT_EQ(f.request_count(), 4u);
}

// Each case runs against a new server with only the activeUsers reply changed. Any 2xx, such as
// 203, counts as success. 401 maps to `invalidCredentials` and other errors to
// `unexpectedResponse`. HTML, even after leading whitespace, is `responseNotJson`. An object
// instead of an array, an empty body and a duplicated member are all `unexpectedResponse`.
TEST(DashboardSeries, ReplyChecksOfOneSeries) {
    struct Case {
        FakeReply reply;
        Json expected;  // data, or the error code as a string
    };
    const Case cases[] = {
        {FakeReply::json(200, Json::array()), Json::array()},
        {FakeReply::json(203, Json::array()), Json::array()},
        {FakeReply::error_msg(401, "Invalid token"), "invalidCredentials"},
        {FakeReply::error_msg(403, "Permission denied."), "unexpectedResponse"},
        {FakeReply::status_only(500), "unexpectedResponse"},
        {FakeReply::text(200, " \n <html>login</html>", "text/html"), "responseNotJson"},
        {FakeReply::json(200, Json::object()), "unexpectedResponse"},
        {FakeReply::text(200, "", "application/json"), "unexpectedResponse"},
        {FakeReply::text(200, R"([{"datetime":"d","count":1,"count":2}])", "application/json"),
         "unexpectedResponse"},
    };
    for (const auto& c : cases) {
        FakeSeafile f;
        Json part = series_of(f, kStatsActiveUsersPath, c.reply, "activeUsers");
        // A string in `expected` holds an error code. Any other `Json` is the data the series must
        // carry.
        if (c.expected.is_string()) {
            EXPECT_EQ(part["data"], nullptr) << c.reply.body;
            EXPECT_EQ(part["error"], c.expected) << c.reply.body;
        } else {
            EXPECT_EQ(part["data"], c.expected) << c.reply.body;
            EXPECT_EQ(part["error"], nullptr);
        }
    }
}

// For fileOperations and traffic, a missing datetime reads as "" and a missing count as 0, unknown
// members are dropped, and the server's datetime text passes through unchanged. activeUsers needs
// its datetime but not its count. Nulls, negatives, fractions and quoted numbers fail, and row
// order is kept as sent.
TEST(DashboardSeries, RowRules) {
    struct Case {
        const char* path;
        const char* key;
        const char* body;
        const char* expected;  // the data as JSON, or nullptr for a failed series
    };
    const Case cases[] = {
        // A file-operations or traffic row without a date or a number reads "" and 0.
        {kStatsFileOpsPath, "fileOperations", R"([{"added":2,"extra":"x"}])",
         R"([{"datetime":"","added":2,"visited":0,"deleted":0,"modified":0}])"},
        {kStatsTrafficPath, "traffic", R"([{"datetime":"2026-12-01 00:00:00","sync-file-upload":5}])",
         R"([{"datetime":"2026-12-01 00:00:00","webUp":0,"webDown":0,"syncUp":5,"syncDown":0,"linkUp":0,"linkDown":0}])"},
        {kStatsActiveUsersPath, "activeUsers", R"([{"datetime":"b"},{"datetime":"a","count":4}])",
         R"([{"datetime":"b","count":0},{"datetime":"a","count":4}])"},
        // Required members and nulls.
        {kStatsActiveUsersPath, "activeUsers", R"([{"count":4}])", nullptr},
        {kStatsActiveUsersPath, "activeUsers", R"([{"datetime":"a","count":null}])", nullptr},
        {kStatsActiveUsersPath, "activeUsers", R"([{"datetime":null,"count":1}])", nullptr},
        {kStatsFileOpsPath, "fileOperations", R"([{"datetime":"a","added":null}])", nullptr},
        {kStatsFileOpsPath, "fileOperations", R"([{"datetime":"a","added":-1}])", nullptr},
        {kStatsFileOpsPath, "fileOperations", R"([{"datetime":"a","added":1.5}])", nullptr},
        {kStatsTrafficPath, "traffic", R"([{"datetime":"a","web-file-upload":null}])", nullptr},
        {kStatsTrafficPath, "traffic", R"([{"datetime":"a","link-file-download":"3"}])", nullptr},
        // One bad row fails the whole series.
        {kStatsActiveUsersPath, "activeUsers", R"([{"datetime":"a","count":1},{"datetime":"b","count":-1}])",
         nullptr},
        {kStatsStoragePath, "storage", R"([{"datetime":"a"}])", nullptr},
    };
    // Each body is served with a JSON content type, so a failure here comes from the row rules,
    // not from the reply checks.
    for (const auto& c : cases) {
        FakeSeafile f;
        Json part = series_of(f, c.path, FakeReply::text(200, c.body, "application/json"), c.key);
        if (c.expected) {
            EXPECT_EQ(part["data"].dump(), c.expected) << c.body;
        } else {
            EXPECT_EQ(part["error"], "unexpectedResponse") << c.body;
            EXPECT_EQ(part["data"], nullptr) << c.body;
        }
    }
}

// `total_storage` as a number must be non-negative. Fractions round half up (2.5 → 3, 0.4 → 0),
// and values beyond `uint64` saturate to its maximum. As a string it must be a plain integer:
// surrounding blanks and a leading `+` are allowed, but a string too large for `uint64` fails
// instead of saturating.
TEST(DashboardSeries, StorageValueRules) {
    struct Case {
        const char* value;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"1500.5", 1501},
        {"2.5", 3},
        {"0.4", 0},
        {"-0.0", 0},
        {"1e3", 1000},
        {"1e30", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::numeric_limits<std::uint64_t>::max()},
        {R"(" 42 ")", 42},
        {R"("+42")", 42},
        {R"("18446744073709551615")", std::numeric_limits<std::uint64_t>::max()},
        {"-5", std::nullopt},
        {"-0.5", std::nullopt},
        {R"("-5")", std::nullopt},
        {R"("4.2")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("+")", std::nullopt},
        {R"("18446744073709551616")", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"v":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        // The body is one row whose `total_storage` is spliced in as raw JSON text, so a case can
        // be a number, a quoted string or another JSON kind.
        const std::string body = std::string(R"([{"datetime":"d","total_storage":)") + c.value + "}]";
        // `parse_stats_body` is called directly, with no server or status handling, so these cases
        // exercise only value decoding.
        auto rows = parse_stats_body(StatsSeries::Storage, body);
        if (c.expected) {
            ASSERT_TRUE(rows.ok()) << c.value << ": " << error_debug(rows.error());
            EXPECT_EQ(rows.value()[0]["totalStorage"].get<std::uint64_t>(), *c.expected) << c.value;
        } else {
            ASSERT_FALSE(rows.ok()) << c.value;
            EXPECT_EQ(rows.error(), ErrorKind::UnexpectedResponse) << c.value;
        }
    }
    // Besides the error kind, the message text must contain the offending value, here -5.
    auto negative = parse_stats_body(StatsSeries::Storage, R"([{"datetime":"d","total_storage":-5}])");
    ASSERT_FALSE(negative.ok());
    EXPECT_THAT(negative.error().text(), ::testing::HasSubstr("érvénytelen tárhelyérték: -5"));
}

// Each of the four replies waits 1000 ms. Sent one after another they would take at least 4000 ms,
// so finishing under 2000 ms shows the requests overlap.
TEST(DashboardSeries, TheFourRequestsRunSideBySide) {
    FakeSeafile f;
    for (const auto& path : stats_paths()) {
        FakeReply slow = FakeReply::json(200, Json::array());
        slow.delay = std::chrono::milliseconds(1000);
        f.on("GET", path, slow);
    }
    AppState state = state_for(&f);
    const auto started = std::chrono::steady_clock::now();
    Answer a = RUN_CMD(state, dashboard_series, Json{{"rangeDays", 90}});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(a.json()["traffic"]["data"], Json::array());
    EXPECT_EQ(f.request_count(), 4u);
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

// With no session the call fails as `notConnectedToServer` before any request. Arguments that are
// negative, fractional, a string, missing, or 2^32 are argument errors, and nothing is sent for
// them either.
TEST(DashboardSeries, WithoutASessionTheWholeCallFailsAndNothingIsSent) {
    FakeSeafile f;
    serve_statistics(f, 1);
    AppState state = state_for(nullptr);
    Answer a = RUN_CMD(state, dashboard_series, Json{{"rangeDays", 7}});
    EXPECT_EQ(a.code(), "notConnectedToServer");
    EXPECT_EQ(f.request_count(), 0u);

    AppState connected = state_for(&f);
    for (const Json& bad : {Json{{"rangeDays", -1}}, Json{{"rangeDays", 7.5}}, Json{{"rangeDays", "7"}},
                            Json::object(), Json{{"rangeDays", 4294967296ull}}}) {
        Answer b = RUN_CMD(connected, dashboard_series, bad);
        EXPECT_TRUE(b.args_error.has_value()) << bad.dump();
    }
    EXPECT_EQ(f.request_count(), 0u);
}

}  // namespace
}  // namespace palvoria
