/*
 * Converts profiles between the "profiles" table, the in-memory Profile and the JSON sent to the
 * interface. Reading takes two steps: read_profile_row checks each column's storage class strictly
 * and fails as Sqlite, then profile_from_row parses the id and times and tolerates odd numbers by
 * dropping or defaulting them. validate_profile_input trims and normalises edited input before it
 * is written, and map_unique_violation turns a refused duplicate into DuplicateProfile. The
 * functions taking a Database expect the caller to hold its lock, while load_profile takes the
 * lock itself.
 */
#include "db/profiles_store.h"

#include <limits>

#include <fmt/format.h>

#include "api/text.h"
#include "api/url.h"
#include "app_state.h"
#include "db/database.h"

namespace palvoria {
namespace {

// These names are used only in error messages and are indexed like the SELECT column list, so
// column_type_error needs an index from 0 to 7.
constexpr std::string_view kColumnNames[] = {"id",         "name",
                                             "base_url",   "username",
                                             "created_at", "last_connected_at",
                                             "disk_capacity_bytes", "stats_range_days"};

// Float is reported as "Real", SQLite's own name for that storage class.
std::string_view type_name(SqlType t) {
    switch (t) {
        case SqlType::Integer: return "Integer";
        case SqlType::Float: return "Real";
        case SqlType::Text: return "Text";
        case SqlType::Blob: return "Blob";
        case SqlType::Null: return "Null";
    }
    return "Null";
}

// The message and the diagnostic both name the index, the column and the class found, e.g.
// "Invalid column type Integer at index: 1, name: name".
AppError column_type_error(int index, SqlType found) {
    std::string text = fmt::format("Invalid column type {} at index: {}, name: {}", type_name(found), index,
                                   kColumnNames[index]);
    std::string diag = fmt::format("InvalidColumnType({}, \"{}\", {})", index, kColumnNames[index],
                                   type_name(found));
    return AppError::Sqlite(make_error_object(std::move(text), nullptr, std::move(diag)));
}

Result<std::string> text_column(const Statement& row, int index) {
    SqlType t = row.type(index);
    if (t != SqlType::Text) return column_type_error(index, t);
    return row.get_text(index);
}

// NULL is accepted as absent, but any class other than Text is an error and is never coerced.
Result<std::optional<std::string>> optional_text_column(const Statement& row, int index) {
    SqlType t = row.type(index);
    if (t == SqlType::Null) return std::optional<std::string>();
    if (t != SqlType::Text) return column_type_error(index, t);
    return std::optional<std::string>(row.get_text(index));
}

Result<std::optional<std::int64_t>> optional_int_column(const Statement& row, int index) {
    SqlType t = row.type(index);
    if (t == SqlType::Null) return std::optional<std::int64_t>();
    if (t != SqlType::Integer) return column_type_error(index, t);
    return std::optional<std::int64_t>(row.get_int64(index));
}

Result<Timestamp> stored_time(const std::string& text) {
    auto parsed = parse_rfc3339(text);
    if (auto* e = std::get_if<TimeParseError>(&parsed))
        return AppError::Other(std::string(time_parse_error_text(*e)));
    return std::get<Timestamp>(parsed);
}

}  // namespace

Result<ValidatedProfile> validate_profile_input(const ProfileInput& input) {
    ValidatedProfile out;
    // The name is trimmed before the emptiness check, so a name made only of spaces counts as
    // empty.
    out.name = std::string(trim_unicode(input.name));
    if (out.name.empty()) return AppError::EmptyProfileName();
    out.username = std::string(trim_unicode(input.username));
    if (out.username.empty()) return AppError::EmptyUsername();
    // The stored address is the normalised URL's text, not the input as typed.
    PALVORIA_TRY(Url url, normalize_base_url(input.base_url));
    out.base_url = url.text();
    // A capacity of 0 is treated like no capacity and leaves the field absent.
    if (input.disk_capacity_bytes && *input.disk_capacity_bytes != 0) {
        // Values from 2^63 up do not fit the signed column and are refused, while 2^63 - 1 passes.
        if (*input.disk_capacity_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return AppError::Other("the disk capacity does not fit a signed 64-bit integer");
        out.disk_capacity_bytes = static_cast<std::int64_t>(*input.disk_capacity_bytes);
    }
    return out;
}

Result<ProfileRow> read_profile_row(const Statement& row) {
    ProfileRow r;
    PALVORIA_TRY(r.id, text_column(row, 0));
    PALVORIA_TRY(r.name, text_column(row, 1));
    PALVORIA_TRY(r.base_url, text_column(row, 2));
    PALVORIA_TRY(r.username, text_column(row, 3));
    PALVORIA_TRY(r.created_at, text_column(row, 4));
    PALVORIA_TRY(r.last_connected_at, optional_text_column(row, 5));
    PALVORIA_TRY(r.disk_capacity_bytes, optional_int_column(row, 6));
    PALVORIA_TRY(r.stats_range_days, optional_int_column(row, 7));
    return r;
}

Result<Profile> profile_from_row(const ProfileRow& row) {
    Profile p;
    // parse_profile_id accepts several UUID text forms, so an id stored in any of them still
    // loads.
    PALVORIA_TRY(p.id, parse_profile_id(row.id));
    PALVORIA_TRY(p.created_at, stored_time(row.created_at));
    if (row.last_connected_at) {
        PALVORIA_TRY(Timestamp t, stored_time(*row.last_connected_at));
        p.last_connected_at = t;
    }
    // A negative stored capacity is dropped instead of failing the read.
    if (row.disk_capacity_bytes && *row.disk_capacity_bytes >= 0)
        p.disk_capacity_bytes = static_cast<std::uint64_t>(*row.disk_capacity_bytes);
    // A missing or unexpected value falls back to 30: a stored 14 or NULL reads as 30, while 7 and
    // 90 are kept. A stored 30 also takes the fallback branch.
    p.stats_range_days = (row.stats_range_days == 7 || row.stats_range_days == 90)
                             ? static_cast<std::uint32_t>(*row.stats_range_days)
                             : 30;
    p.name = row.name;
    p.base_url = row.base_url;
    p.username = row.username;
    return p;
}

Result<Profile> query_profile(Database& db, const Uuid& id) {
    // The query text is formatted once, on the first call, and reused afterwards.
    static const std::string sql = fmt::format("SELECT {} FROM profiles WHERE id = ?1", kProfileColumns);
    PALVORIA_TRY(Statement stmt, db.prepare(sql, {id.to_string()}));
    PALVORIA_TRY(bool has_row, stmt.step());
    if (!has_row) return AppError::ProfileNotFound(id);
    PALVORIA_TRY(ProfileRow row, read_profile_row(stmt));
    return profile_from_row(row);
}

Result<Profile> load_profile(const AppState& state, const Uuid& id) {
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    return query_profile(*db, id);
}

Result<void> store_stats_range(Database& db, const Uuid& id, std::uint32_t days) {
    PALVORIA_TRY(std::int64_t changed,
                 db.execute("UPDATE profiles SET stats_range_days = ?2 WHERE id = ?1",
                            {id.to_string(), static_cast<std::int64_t>(days)}));
    // Zero changed rows means that no profile has this id.
    if (changed == 0) return AppError::ProfileNotFound(id);
    return ok();
}

// Errors that are not Sqlite pass through untouched.
AppError map_unique_violation(const Database& db, AppError error) {
    if (error != ErrorKind::Sqlite) return error;
    int code = db.last_error_code();
    auto source = error_source(error);
    // Checks the extended result code first and then the text of the error's source, so either one
    // can detect a unique or primary key conflict.
    bool unique = code == kSqliteConstraintUnique || code == kSqliteConstraintPrimaryKey ||
                  (source && source->text.find("UNIQUE constraint failed") != std::string::npos);
    return unique ? AppError::DuplicateProfile() : std::move(error);
}

Result<Uuid> parse_profile_id(std::string_view text) {
    if (auto id = Uuid::parse(text)) return *id;
    return AppError::Other(
        "invalid UUID: expected 32 hexadecimal digits, plain or grouped 8-4-4-4-12 with hyphens, "
        "optionally in braces or after \"urn:uuid:\"");
}

Json profile_to_json(const Profile& p) {
    Json j = Json::object();
    j["id"] = p.id.to_string();
    j["name"] = p.name;
    j["baseUrl"] = p.base_url;
    j["username"] = p.username;
    j["lastConnectedAt"] = rfc3339_or_null(p.last_connected_at);
    // An absent capacity is sent as JSON null rather than left out, so the key is always present.
    j["diskCapacityBytes"] = p.disk_capacity_bytes ? Json(*p.disk_capacity_bytes) : Json(nullptr);
    j["statsRangeDays"] = p.stats_range_days;
    return j;
}

}  // namespace palvoria
