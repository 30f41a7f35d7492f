#pragma once
// Dashboard routes for the fake Seafile server: the four statistics series
// as a Professional Edition server answers them, and the Community Edition
// answer (every statistics call 404 "Events not enabled.").

#include <string>
#include <vector>

#include "support/fake_seafile.h"

namespace palvoria::testing {

inline constexpr const char* kStatsStoragePath = "api/v2.1/admin/statistics/total-storage/";
inline constexpr const char* kStatsActiveUsersPath = "api/v2.1/admin/statistics/active-users/";
inline constexpr const char* kStatsFileOpsPath = "api/v2.1/admin/statistics/file-operations/";
inline constexpr const char* kStatsTrafficPath = "api/v2.1/admin/statistics/system-traffic/";
inline constexpr const char* kSysInfoPath = "api/v2.1/admin/sysinfo/";
inline constexpr const char* kDevicesPath = "api/v2.1/admin/devices/";

// The four endpoints in the order the command returns them.
std::vector<std::string> stats_paths();

// One row a day for `days` days ending on 2026-12-16, in the server's names.
Json storage_rows(int days);
Json active_users_rows(int days);
Json file_ops_rows(int days);
Json traffic_rows(int days);

// All four series answered with `days` rows each.
void serve_statistics(FakeSeafile& f, int days);
// A server without Pro events.
void community_edition_statistics(FakeSeafile& f);

// `count` devices in the server's names, "dev-<i>" of "user<i>@example.com".
Json device_list(int count, int first = 1);

}  // namespace palvoria::testing
