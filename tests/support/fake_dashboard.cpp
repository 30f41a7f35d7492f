/*
 * Builds the canned statistics and device payloads that dashboard tests hand to the test Seafile
 * server. Each series builder emits one JSON row per day, dated by day_text so that the last row
 * always falls on the same fixed day. serve_statistics registers these rows on the four statistics
 * paths, while community_edition_statistics makes those paths answer 404.
 */
#include "support/fake_dashboard.h"

#include <fmt/format.h>

namespace palvoria::testing {

namespace {

std::string day_text(int index, int days) {
    // Dates of December and November 2026 counted back from the 16th.
    int back = days - 1 - index;
    // With days = 20, index 0 gives back 19 and day -3; the loop adds 30 when leaving month 12,
    // giving day 27 of month 11. Index 19 gives back 0 and day 16 of month 12. Each further month
    // borrowed adds 31 when leaving month 11 and 30 otherwise.
    int day = 16 - back;
    int month = 12;
    while (day < 1) {
        day += month == 12 ? 30 : (month == 11 ? 31 : 30);
        month -= 1;
    }
    return fmt::format("2026-{:02}-{:02}T00:00:00+00:00", month, day);
}

}  // namespace

std::vector<std::string> stats_paths() {
    return {kStatsStoragePath, kStatsActiveUsersPath, kStatsFileOpsPath, kStatsTrafficPath};
}

Json storage_rows(int days) {
    Json rows = Json::array();
    // Storage grows by 10,000,000 per row from 1,000,000,000, so row 3 reports 1,030,000,000.
    for (int i = 0; i < days; ++i)
        rows.push_back({{"datetime", day_text(i, days)}, {"total_storage", 1'000'000'000ull + 10'000'000ull * i}});
    return rows;
}

Json active_users_rows(int days) {
    Json rows = Json::array();
    // Counts cycle through 3 to 7, so a series longer than five rows repeats its values.
    for (int i = 0; i < days; ++i) rows.push_back({{"datetime", day_text(i, days)}, {"count", 3 + i % 5}});
    return rows;
}

Json file_ops_rows(int days) {
    Json rows = Json::array();
    for (int i = 0; i < days; ++i)
        rows.push_back({{"datetime", day_text(i, days)},
                        {"added", i % 4},
                        {"visited", 10 + i},
                        {"deleted", i % 2},
                        {"modified", i % 3}});
    return rows;
}

Json traffic_rows(int days) {
    Json rows = Json::array();
    // Only the web columns grow with the index; the sync and link columns stay the same on every
    // row.
    for (int i = 0; i < days; ++i)
        rows.push_back({{"datetime", day_text(i, days)},
                        {"web-file-upload", 1000 * i},
                        {"web-file-download", 2000 * i},
                        {"sync-file-upload", 300},
                        {"sync-file-download", 400},
                        {"link-file-upload", 0},
                        {"link-file-download", 50}});
    return rows;
}

void serve_statistics(FakeSeafile& f, int days) {
    f.on("GET", kStatsStoragePath, FakeReply::json(200, storage_rows(days)));
    f.on("GET", kStatsActiveUsersPath, FakeReply::json(200, active_users_rows(days)));
    f.on("GET", kStatsFileOpsPath, FakeReply::json(200, file_ops_rows(days)));
    f.on("GET", kStatsTrafficPath, FakeReply::json(200, traffic_rows(days)));
}

void community_edition_statistics(FakeSeafile& f) {
    for (const auto& path : stats_paths()) f.on("GET", path, FakeReply::error_msg(404, "Events not enabled."));
}

Json device_list(int count, int first) {
    Json devices = Json::array();
    // Users are numbered from first to first + count - 1; odd numbers get platform linux and even
    // numbers windows.
    for (int i = first; i < first + count; ++i)
        devices.push_back({{"user", fmt::format("user{}@example.com", i)},
                           {"user_name", fmt::format("User {}", i)},
                           {"device_name", fmt::format("dev-{}", i)},
                           {"platform", i % 2 ? "linux" : "windows"},
                           {"client_version", "9.0.4"},
                           {"last_accessed", "2026-12-15T08:30:00+00:00"},
                           {"last_login_ip", "10.0.0.1"},
                           {"is_desktop_client", true}});
    return devices;
}

}  // namespace palvoria::testing
