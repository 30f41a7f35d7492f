#pragma once
// The server's statistics ("api/v2.1/admin/statistics/…"): four series over
// a window of whole days ending now, fetched side by side. Each series
// succeeds or fails on its own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/client.h"
#include "api/json_read.h"
#include "core/json.h"
#include "core/result.h"

namespace palvoria {

// Where the statistics window takes "now" from; tests pass a fixed time.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "%Y-%m-%d %H:%M:%S" in UTC; nullopt for a time outside the years 1 to 9999.
std::optional<std::string> format_stats_time(std::int64_t unix_seconds);

// "{endpoint}?start={start}&end={end}" for the `days` before `now`;
// InvalidRequestData when the start falls before the calendar's first year.
Result<std::string> stats_window(std::string_view endpoint, std::uint32_t days,
                                 std::chrono::system_clock::time_point now);

struct StorageRow {
    std::string datetime;
    std::uint64_t total_storage = 0;
};
struct ActiveUsersRow {
    std::string datetime;
    std::uint64_t count = 0;
};
struct FileOpsRow {
    std::string datetime;
    std::uint64_t added = 0;
    std::uint64_t visited = 0;
    std::uint64_t deleted = 0;
    std::uint64_t modified = 0;
};
struct TrafficRow {
    std::string datetime;
    std::uint64_t web_up = 0;
    std::uint64_t web_down = 0;
    std::uint64_t sync_up = 0;
    std::uint64_t sync_down = 0;
    std::uint64_t link_up = 0;
    std::uint64_t link_down = 0;
};

// The storage figure: an unsigned integer as it is; another number rounded
// (halves away from zero) and capped at the 64-bit maximum, negative ones
// refused; text of an optional "+" and digits. Anything else fails.
std::uint64_t read_storage_value(const json_read::Value& v);

StorageRow read_storage_row(const json_read::Value& v);
ActiveUsersRow read_active_users_row(const json_read::Value& v);
FileOpsRow read_file_ops_row(const json_read::Value& v);
TrafficRow read_traffic_row(const json_read::Value& v);

// The interface forms of the rows.
Json storage_row_json(const StorageRow& r);
Json active_users_row_json(const ActiveUsersRow& r);
Json file_ops_row_json(const FileOpsRow& r);
Json traffic_row_json(const TrafficRow& r);

enum class StatsSeries { Storage, ActiveUsers, FileOperations, Traffic };

// The endpoint path of a series (relative to the server address).
std::string_view stats_endpoint(StatsSeries series);

// A 2xx body of a series as the interface's rows: an HTML page is
// ResponseNotJson, anything that is not an array of good rows is
// UnexpectedResponse with the reader's message.
Result<Json> parse_stats_body(StatsSeries series, std::string_view body);

// One series: the window is built when the request starts.
Result<Json> fetch_statistics(const ApiClient& client, StatsSeries series, std::uint32_t days,
                              const WallClock& clock);

// The four series side by side, as the reply of dashboard_series:
// {storage, activeUsers, fileOperations, traffic}, each {data, error} with
// exactly one of the two null. Returns when the last request has finished.
Json fetch_dashboard_series(const ApiClient& client, std::uint32_t days, const WallClock& clock);

}  // namespace palvoria
