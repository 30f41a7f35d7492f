/*
 * Fetches the server's four statistics series and turns them into the interface's rows. A UTC
 * window is built from the wall-clock "now" and "now minus days" (floor_div, then civil_from_days)
 * and appended to the series endpoint. The request is sent, and its reply goes through the
 * dashboard status check shared with the sysinfo code. Each row is then decoded with a reader for
 * its series and rewritten with camelCase keys. fetch_dashboard_series runs the four fetches on
 * their own threads and gathers every outcome into one object, so one failing series leaves the
 * others' data intact.
 */
#include "api/admin_statistics.h"

#include <array>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "api/admin_sysinfo.h"
#include "api/text.h"

namespace palvoria {

namespace {

// The cap for storage figures that round to 2^64 or more.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 → civil date (proleptic Gregorian), all in int64.
struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Works on shifted days, with eras and years that start in March so the leap day falls last. The
// month is then mapped back to the calendar, and January and February move into the next year.
// Traced for z = 0: z becomes 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which gives
// day 1, month 1 and year 369 + 1600 + 1 = 1970.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// C++ division truncates toward zero; this rounds toward negative infinity instead, so times
// before 1970 land on the previous day. Example: floor_div(-1, 86400) gives 0 with remainder -1,
// the signs differ, so the result is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// A missing count reads as 0.
std::uint64_t count_field(json_read::Record& r, std::string_view key) {
    return r.value_or<std::uint64_t>(key, 0);
}

// Converts each decoded row with the given function into a JSON array, keeping the server's order.
Json rows_json(const auto& rows, auto to_json) {
    Json out = Json::array();
    for (const auto& row : rows) out.push_back(to_json(row));
    return out;
}

}  // namespace

// Because days is floored, secs always lies in 0..86399, so the clock fields stay in range.
// Example: -1 gives day -1 and 86399 seconds, which is "1969-12-31 23:59:59". The year bound keeps
// the "{:04}" field at four digits.
std::optional<std::string> format_stats_time(std::int64_t unix_seconds) {
    const std::int64_t days = floor_div(unix_seconds, kSecondsPerDay);
    const std::int64_t secs = unix_seconds - days * kSecondsPerDay;
    const Civil c = civil_from_days(days);
    if (c.year < 1 || c.year > 9999) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, secs / 3600,
                       (secs / 60) % 60, secs % 60);
}

Result<std::string> stats_window(std::string_view endpoint, std::uint32_t days,
                                 std::chrono::system_clock::time_point now) {
    // Whole seconds only: the cast drops any sub-second part of now.
    const std::int64_t end =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // At most 2^32 days × 86400 s: far inside int64, so no overflow here.
    const std::int64_t start = end - static_cast<std::int64_t>(days) * kSecondsPerDay;
    // Both ends are checked, so a now past the year 9999 fails as well as a start before the year
    // 1. Example: 1 day at 1970-01-02 00:00:00 gives "…?start=1970-01-01 00:00:00&end=1970-01-02
    // 00:00:00".
    auto end_text = format_stats_time(end);
    auto start_text = format_stats_time(start);
    if (!end_text || !start_text)
        return AppError::InvalidRequestData(fmt::format("a(z) {} napos időszak kívül esik a naptáron", days));
    return fmt::format("{}?start={}&end={}", endpoint, *start_text, *end_text);
}

std::uint64_t read_storage_value(const json_read::Value& v) {
    const Json& j = v.json();
    if (j.is_number_unsigned()) return j.get<std::uint64_t>();
    // Signed integers and floats share one path through double.
    if (j.is_number_integer() || j.is_number_float()) {
        const double d = j.get<double>();
        if (!std::isfinite(d)) v.fail(fmt::format("érvénytelen tárhelyérték: {}", j.dump()));
        if (d < 0) v.fail(fmt::format("érvénytelen tárhelyérték: {}", j.dump()));
        // Example: 1.5 gives 2, 2.5 gives 3, and 0.4 gives 0.
        const double r = std::round(d);  // halves away from zero; -0 stays 0
        // 2^64 is the first double past the 64-bit range. Anything from there up is capped instead
        // of cast, because casting an out-of-range double to an integer is undefined.
        if (r >= 18446744073709551616.0) return kU64Max;
        return static_cast<std::uint64_t>(r);
    }
    // Text is trimmed of Unicode whitespace, then one leading "+" is dropped. So " +42 " reads as
    // 42, while "" and "+" alone fail as empty.
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        std::string_view t = trim_unicode(s);
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        if (t.empty()) v.fail(fmt::format("érvénytelen tárhelyérték: {}", j.dump()));
        std::uint64_t n = 0;
        for (char c : t) {
            if (c < '0' || c > '9') v.fail(fmt::format("érvénytelen tárhelyérték: {}", j.dump()));
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // Checks that n*10 + digit stays within the maximum before computing it. For
            // "18446744073709551616" the last digit 6 meets n = 1844674407370955161, which is
            // above (max - 6) / 10 = 1844674407370955160, so the value fails instead of wrapping.
            if (n > (kU64Max - digit) / 10) v.fail(fmt::format("érvénytelen tárhelyérték: {}", j.dump()));
            n = n * 10 + digit;
        }
        return n;
    }
    // Booleans, null, arrays and objects all end here.
    v.invalid_type("a storage value");
}

StorageRow read_storage_row(const json_read::Value& v) {
    auto r = v.record("struct StorageRow");
    StorageRow row;
    row.datetime = r.required<std::string>("datetime");
    row.total_storage = r.required_with("total_storage", read_storage_value);
    return row;
}

// Unlike the file and traffic rows, datetime is required here.
ActiveUsersRow read_active_users_row(const json_read::Value& v) {
    auto r = v.record("struct ActiveUsersRow");
    ActiveUsersRow row;
    row.datetime = r.required<std::string>("datetime");
    row.count = count_field(r, "count");
    return row;
}

// datetime defaults to empty text and each count to 0, so a row of {} decodes.
FileOpsRow read_file_ops_row(const json_read::Value& v) {
    auto r = v.record("struct FileOpsRow");
    FileOpsRow row;
    row.datetime = r.value_or<std::string>("datetime", "");
    row.added = count_field(r, "added");
    row.visited = count_field(r, "visited");
    row.deleted = count_field(r, "deleted");
    row.modified = count_field(r, "modified");
    return row;
}

// The server's hyphenated keys become webUp, syncDown and so on in traffic_row_json.
TrafficRow read_traffic_row(const json_read::Value& v) {
    auto r = v.record("struct TrafficRow");
    TrafficRow row;
    row.datetime = r.value_or<std::string>("datetime", "");
    row.web_up = count_field(r, "web-file-upload");
    row.web_down = count_field(r, "web-file-download");
    row.sync_up = count_field(r, "sync-file-upload");
    row.sync_down = count_field(r, "sync-file-download");
    row.link_up = count_field(r, "link-file-upload");
    row.link_down = count_field(r, "link-file-download");
    return row;
}

Json storage_row_json(const StorageRow& r) {
    Json j = Json::object();
    j["datetime"] = r.datetime;
    j["totalStorage"] = r.total_storage;
    return j;
}

Json active_users_row_json(const ActiveUsersRow& r) {
    Json j = Json::object();
    j["datetime"] = r.datetime;
    j["count"] = r.count;
    return j;
}

Json file_ops_row_json(const FileOpsRow& r) {
    Json j = Json::object();
    j["datetime"] = r.datetime;
    j["added"] = r.added;
    j["visited"] = r.visited;
    j["deleted"] = r.deleted;
    j["modified"] = r.modified;
    return j;
}

Json traffic_row_json(const TrafficRow& r) {
    Json j = Json::object();
    j["datetime"] = r.datetime;
    j["webUp"] = r.web_up;
    j["webDown"] = r.web_down;
    j["syncUp"] = r.sync_up;
    j["syncDown"] = r.sync_down;
    j["linkUp"] = r.link_up;
    j["linkDown"] = r.link_down;
    return j;
}

std::string_view stats_endpoint(StatsSeries series) {
    switch (series) {
        case StatsSeries::Storage:
            return "api/v2.1/admin/statistics/total-storage/";
        case StatsSeries::ActiveUsers:
            return "api/v2.1/admin/statistics/active-users/";
        case StatsSeries::FileOperations:
            return "api/v2.1/admin/statistics/file-operations/";
        case StatsSeries::Traffic:
            return "api/v2.1/admin/statistics/system-traffic/";
    }
    // Reached only for a value outside the four enumerators, which gets an empty path.
    return {};
}

Result<Json> parse_stats_body(StatsSeries series, std::string_view body) {
    // Decodes the whole body as an array with the series' reader, then converts each row to its
    // interface form. The first bad row fails the whole series.
    auto decode = [&](auto read, auto to_json) -> Result<Json> {
        PALVORIA_TRY(auto rows, json_read::decode_success_body(body, json_read::array_of(read)));
        return rows_json(rows, to_json);
    };
    switch (series) {
        case StatsSeries::Storage:
            return decode(read_storage_row, storage_row_json);
        case StatsSeries::ActiveUsers:
            return decode(read_active_users_row, active_users_row_json);
        case StatsSeries::FileOperations:
            return decode(read_file_ops_row, file_ops_row_json);
        case StatsSeries::Traffic:
            return decode(read_traffic_row, traffic_row_json);
    }
    return AppError::Other("unknown statistics series");
}

Result<Json> fetch_statistics(const ApiClient& client, StatsSeries series, std::uint32_t days,
                              const WallClock& clock) {
    // An empty clock falls back to the system clock.
    const auto now = clock ? clock() : std::chrono::system_clock::now();
    // Builds the window, sends the GET, checks the status and parses the body, in that order; any
    // failure returns at once.
    PALVORIA_TRY(std::string path, stats_window(stats_endpoint(series), days, now));
    PALVORIA_TRY(Reply reply, api_get(client, path));
    PALVORIA_TRY(std::string body, check_dashboard_reply(reply));
    return parse_stats_body(series, body);
}

Json fetch_dashboard_series(const ApiClient& client, std::uint32_t days, const WallClock& clock) {
    constexpr std::array<std::pair<StatsSeries, const char*>, 4> kSeries{{
        {StatsSeries::Storage, "storage"},
        {StatsSeries::ActiveUsers, "activeUsers"},
        {StatsSeries::FileOperations, "fileOperations"},
        {StatsSeries::Traffic, "traffic"},
    }};
    // One slot per series, each written only by its own thread, so no lock is needed.
    std::array<std::optional<Result<Json>>, 4> outcomes;
    {
        // A jthread joins when it is destroyed, so leaving this block waits for all four and every
        // slot is written before it is read below.
        std::array<std::jthread, 4> workers;
        for (std::size_t i = 0; i < kSeries.size(); ++i) {
            // Capturing by reference holds because no thread outlives this block; i is copied so
            // each thread keeps its own index.
            workers[i] = std::jthread([&, i] {
                // An exception thrown during the fetch is turned into an Other error, so it does
                // not leave the thread.
                try {
                    outcomes[i].emplace(fetch_statistics(client, kSeries[i].first, days, clock));
                } catch (const std::exception& e) {
                    outcomes[i].emplace(AppError::Other(e.what()));
                }
            });
        }
    }  // joins all four
    Json out = Json::object();
    for (std::size_t i = 0; i < kSeries.size(); ++i) {
        Json part = Json::object();
        // Both the try and the catch emplace, so the slot holds a value whether the fetch returned
        // or threw a std::exception.
        auto& outcome = *outcomes[i];
        if (outcome.ok()) {
            part["data"] = std::move(outcome).value();
            part["error"] = nullptr;
        } else {
            part["data"] = nullptr;
            // Only the error's code text reaches the interface, not its message.
            part["error"] = std::string(error_code(outcome.error()));
        }
        out[kSeries[i].second] = std::move(part);
    }
    return out;
}

}  // namespace palvoria
