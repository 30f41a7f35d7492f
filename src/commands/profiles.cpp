// Commands of connection profiles: list, create, update and delete. An edit
// that points a profile at another server or account, and a deletion, drop
// the profile's stored token and end a session connected through it.
#include <limits>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "api/establish_session.h"
#include "api/json_read.h"
#include "api/server_session.h"
#include "api/server_time.h"
#include "commands/registry.h"
#include "core/thread_pool.h"
#include "db/database.h"
#include "db/profiles_store.h"
#include "secrets/secret_store.h"

namespace palvoria {
namespace {

// Reads the `input` argument into a ProfileInput. name, baseUrl and username must be present as
// strings. A decoding failure is thrown as ArgTypeError with the reader's description, and
// Args::decode turns that into the invalid-args failure.
ProfileInput read_profile_input(const Json& value) {
    auto decoded = json_read::decode_json(value, [](const json_read::Value& v) {
        auto r = v.record("struct ProfileInput");
        ProfileInput in;
        in.name = r.required<std::string>("name");
        in.base_url = r.required<std::string>("baseUrl");
        in.username = r.required<std::string>("username");
        // A missing key and an explicit null both leave the capacity empty: optional_with gives
        // nothing for a missing key, and value_or collapses that to nullopt.
        in.disk_capacity_bytes =
            r.optional_with("diskCapacityBytes", [](const json_read::Value& c) -> std::optional<std::uint64_t> {
                 if (c.is_null()) return std::nullopt;
                 // Example: 9223372036854775807 is the largest value accepted; 9223372036854775808
                 // is reported as an invalid value with i64 expected.
                 std::uint64_t n = c.as_u64();
                 // The column holds signed 64-bit integers; a larger capacity
                 // is refused rather than cut down.
                 if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                     c.invalid_value("i64");
                 return n;
             }).value_or(std::nullopt);
        return in;
    });
    if (!decoded.ok()) throw ArgTypeError(decoded.error().text());
    return std::move(decoded).value();
}

// An absent capacity is bound as SQL NULL, so it is stored as NULL rather than as 0.
SqlValue capacity_value(const std::optional<std::int64_t>& capacity) {
    if (capacity) return *capacity;
    return nullptr;
}

// Answers every profile sorted by name, ignoring ASCII case. All rows are read out of the
// statement before any is converted, and one row that fails to read or convert fails the whole
// list.
Result<Json> list_profiles(const AppState& state) {
    // Built on the first call and reused by every later one.
    static const std::string sql =
        fmt::format("SELECT {} FROM profiles ORDER BY name COLLATE NOCASE", kProfileColumns);
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    PALVORIA_TRY(Statement stmt, db->prepare(sql));
    std::vector<ProfileRow> rows;
    while (true) {
        PALVORIA_TRY(bool has_row, stmt.step());
        if (!has_row) break;
        PALVORIA_TRY(ProfileRow row, read_profile_row(stmt));
        rows.push_back(std::move(row));
    }
    Json out = Json::array();
    for (const auto& row : rows) {
        PALVORIA_TRY(Profile p, profile_from_row(row));
        out.push_back(profile_to_json(p));
    }
    return out;
}

// Validates first, then inserts under a fresh random id, with the current time as created_at and
// no last connection. The row is read back so the answer shows the values as stored.
Result<Json> create_profile(const AppState& state, const ProfileInput& input) {
    PALVORIA_TRY(ValidatedProfile v, validate_profile_input(input));
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    Uuid id = Uuid::random_v4();
    auto inserted = db->execute(
        "INSERT INTO profiles\n"
        "           (id, name, base_url, username, created_at, last_connected_at, disk_capacity_bytes)\n"
        "         VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6)",
        {id.to_string(), v.name, v.base_url, v.username, format_rfc3339(Timestamp::now()),
         capacity_value(v.disk_capacity_bytes)});
    // A failed insert is turned into the command's error by map_unique_violation, which also
    // receives the connection.
    if (!inserted) return map_unique_violation(*db, std::move(inserted).error());
    PALVORIA_TRY(Profile p, query_profile(*db, id));
    return profile_to_json(p);
}

// Holds the session slot's mutex until it returns, so removing the token, resetting the session
// and writing the row all happen under that one lock.
Result<Json> update_profile(const AppState& state, const std::string& id_text, const ProfileInput& input) {
    PALVORIA_TRY(Uuid id, parse_profile_id(id_text));
    PALVORIA_TRY(ValidatedProfile v, validate_profile_input(input));

    auto& slot = *state.server_session;
    std::lock_guard session_lock(slot.mutex);

    // The current row is read under a short database lock, which is released before the token is
    // removed. An unknown id fails here with whatever query_profile returns.
    Profile current;
    {
        PALVORIA_TRY(auto db, state.db->lock_or_error());
        PALVORIA_TRY(current, query_profile(*db, id));
    }
    // Only a change of base URL or username counts as retargeting. Example: changing just the name
    // or the capacity keeps both the stored token and the session.
    bool retargeted = current.base_url != v.base_url || current.username != v.username;
    if (retargeted) {
        // The old token belongs to another server or account: it goes, and
        // so does a session made with it, before the row changes.
        PALVORIA_CHECK(remove_stored_token(state, id));
        if (slot.value && slot.value->profile_id == id) slot.value.reset();
    }

    PALVORIA_TRY(auto db, state.db->lock_or_error());
    auto updated = db->execute(
        "UPDATE profiles\n"
        "                SET name = ?2, base_url = ?3, username = ?4, disk_capacity_bytes = ?5\n"
        "              WHERE id = ?1",
        {id.to_string(), v.name, v.base_url, v.username, capacity_value(v.disk_capacity_bytes)});
    if (!updated) return map_unique_violation(*db, std::move(updated).error());
    // Zero rows changed means no profile with this id exists at the moment of the update.
    if (updated.value() == 0) return AppError::ProfileNotFound(id);
    PALVORIA_TRY(Profile p, query_profile(*db, id));
    return profile_to_json(p);
}

// First resets a session connected through this profile, under the session lock. Then, on a
// blocking worker, it removes the stored token and after that the row. An unknown id still runs
// the secret removal before failing with ProfileNotFound.
Result<Json> delete_profile(const AppState& state, const std::string& id_text) {
    PALVORIA_TRY(Uuid id, parse_profile_id(id_text));

    auto& slot = *state.server_session;
    std::lock_guard session_lock(slot.mutex);
    if (slot.value && slot.value->profile_id == id) slot.value.reset();

    // The closure captures the secret store, the database handle and the id itself, so its body
    // does not reach through `state`.
    PALVORIA_CHECK(run_blocking("delete profile", [secrets = state.secrets, db_mutex = state.db, id]() -> Result<void> {
        PALVORIA_CHECK(secrets->remove(id));
        PALVORIA_TRY(auto db, db_mutex->lock_or_error());
        PALVORIA_TRY(std::int64_t deleted, db->execute("DELETE FROM profiles WHERE id = ?1", {id.to_string()}));
        if (deleted == 0) return AppError::ProfileNotFound(id);
        return ok();
    }));
    return Json(nullptr);
}

}  // namespace

// Every handler here reads all its arguments before doing any work, so a bad argument rejects the
// call with nothing changed.
CommandOutcome cmd_list_profiles(AppState& state, const Args& /*args*/) { return list_profiles(state); }

CommandOutcome cmd_create_profile(AppState& state, const Args& args) {
    auto input = args.decode<ProfileInput>("input", read_profile_input);
    return create_profile(state, input);
}

CommandOutcome cmd_update_profile(AppState& state, const Args& args) {
    auto id = args.string("id");
    auto input = args.decode<ProfileInput>("input", read_profile_input);
    return update_profile(state, id, input);
}

CommandOutcome cmd_delete_profile(AppState& state, const Args& args) {
    auto id = args.string("id");
    return delete_profile(state, id);
}

}  // namespace palvoria
