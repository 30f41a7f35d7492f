#pragma once
// Connection profiles in the "profiles" table: the records, the one-row
// read, the checks of an edited profile and the interface form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/server_time.h"
#include "core/json.h"
#include "core/result.h"
#include "core/uuid.h"

namespace palvoria {

struct AppState;
class Database;
class Statement;

inline constexpr std::string_view kProfileColumns =
    "id, name, base_url, username, created_at, last_connected_at, disk_capacity_bytes, stats_range_days";

// One row as stored; read strictly by column storage class.
struct ProfileRow {
    std::string id;
    std::string name;
    std::string base_url;
    std::string username;
    std::string created_at;
    std::optional<std::string> last_connected_at;
    std::optional<std::int64_t> disk_capacity_bytes;
    std::optional<std::int64_t> stats_range_days;
};

struct Profile {
    Uuid id;
    std::string name;
    std::string base_url;  // normalised server address
    std::string username;
    Timestamp created_at;
    std::optional<Timestamp> last_connected_at;
    std::optional<std::uint64_t> disk_capacity_bytes;
    std::uint32_t stats_range_days = 30;  // 7, 30 or 90
};

// The `input` argument of create_profile and update_profile.
struct ProfileInput {
    std::string name;
    std::string base_url;
    std::string username;
    std::optional<std::uint64_t> disk_capacity_bytes;  // never above the signed 64-bit range
};

struct ValidatedProfile {
    std::string name;      // trimmed
    std::string base_url;  // the normalised address's text
    std::string username;  // trimmed
    std::optional<std::int64_t> disk_capacity_bytes;  // 0 and null: absent
};

// Name, user name and address, in that order.
Result<ValidatedProfile> validate_profile_input(const ProfileInput& input);

// A statement row at the profile columns; Sqlite when a column has another
// storage class than the table allows.
Result<ProfileRow> read_profile_row(const Statement& row);
// Other for an id or a time that does not parse; odd numbers are tolerated.
Result<Profile> profile_from_row(const ProfileRow& row);

// One profile by id; ProfileNotFound when there is no row. The caller holds
// the database lock.
Result<Profile> query_profile(Database& db, const Uuid& id);
// query_profile under the database lock, released before returning.
Result<Profile> load_profile(const AppState& state, const Uuid& id);

// Stores the statistics range of one profile, unchanged; ProfileNotFound
// when no row has that id. The caller holds the database lock.
Result<void> store_stats_range(Database& db, const Uuid& id, std::uint32_t days);

// DuplicateProfile when a unique index or the primary key refused the write
// (the last failure on `db`), else the error unchanged.
AppError map_unique_violation(const Database& db, AppError error);

// A profile id argument in any common UUID text form; Other otherwise.
Result<Uuid> parse_profile_id(std::string_view text);

// The interface form: id, name, baseUrl, username, lastConnectedAt,
// diskCapacityBytes, statsRangeDays (in this order).
Json profile_to_json(const Profile& profile);

}  // namespace palvoria
