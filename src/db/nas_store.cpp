/*
 * Reads and writes the single "nas_connection" row, always addressed by kNasConnectionId as
 * parameter ?1. Stored times are parsed through stored_time, so damaged values fail the read, and
 * each write stamps updated_at with the current time from now_text. The upsert and the enabled
 * toggle are separate, so saving settings never changes whether the connection is enabled.
 */
#include "db/nas_store.h"

#include <fmt/format.h>

#include "db/database.h"

namespace palvoria {

namespace {

// This column order fixes the indexes 0 to 8 used by read_nas_connection, so reordering it means
// changing both.
constexpr std::string_view kColumns =
    "tailscale_host, port, username, remote_path, enabled, show_root_label, created_at, updated_at, "
    "cert_pin_sha256";

// A parse failure becomes Other carrying the parser's message, so a damaged stored time fails the
// read instead of being defaulted.
Result<Timestamp> stored_time(const std::string& text) {
    auto parsed = parse_rfc3339(text);
    if (auto* e = std::get_if<TimeParseError>(&parsed)) return AppError::Other(std::string(time_parse_error_text(*e)));
    return std::get<Timestamp>(parsed);
}

std::string now_text() { return format_rfc3339(Timestamp::now()); }

}  // namespace

Result<std::optional<NasConnection>> read_nas_connection(Database& db) {
    PALVORIA_TRY(Statement st, db.prepare(fmt::format("SELECT {} FROM nas_connection WHERE id = ?1", kColumns),
                                          {std::string(kNasConnectionId)}));
    PALVORIA_TRY(bool row, st.step());
    // A missing row is not an error: the caller gets an empty optional.
    if (!row) return std::optional<NasConnection>();
    NasConnection c;
    c.tailscale_host = st.get_text(0);
    std::int64_t port = st.get_int64(1);
    // The column is a 64-bit integer, so a value such as 70000 or -1 is refused rather than
    // wrapped into the 16-bit port.
    if (port < 0 || port > 65535) return AppError::Other(fmt::format("nas_connection.port out of range: {}", port));
    c.port = static_cast<std::uint16_t>(port);
    c.username = st.get_text(2);
    c.remote_path = st.get_text(3);
    c.enabled = st.get_int64(4) != 0;
    c.show_root_label = st.get_int64(5) != 0;
    PALVORIA_TRY(c.created_at, stored_time(st.get_text(6)));
    PALVORIA_TRY(c.updated_at, stored_time(st.get_text(7)));
    c.cert_pin_sha256 = st.get_optional_text(8);
    return std::optional<NasConnection>(std::move(c));
}

Result<void> upsert_nas_connection_row(Database& db, const NasConnectionValues& v) {
    // An absent pin is bound as SQL NULL, so an update also clears a pin stored earlier.
    SqlValue pin = v.cert_pin_sha256 ? SqlValue(*v.cert_pin_sha256) : SqlValue(nullptr);
    // ?7 fills both created_at and updated_at on insert, but on conflict only updated_at takes it,
    // so the first creation time and the enabled flag survive later saves.
    PALVORIA_TRY(auto changed,
                 db.execute("INSERT INTO nas_connection (id, tailscale_host, port, username, remote_path, "
                            "show_root_label, created_at, updated_at, cert_pin_sha256) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8) "
                            "ON CONFLICT(id) DO UPDATE SET tailscale_host = excluded.tailscale_host, "
                            "port = excluded.port, username = excluded.username, "
                            "remote_path = excluded.remote_path, show_root_label = excluded.show_root_label, "
                            "updated_at = excluded.updated_at, cert_pin_sha256 = excluded.cert_pin_sha256",
                            {std::string(kNasConnectionId), v.tailscale_host, v.port, v.username, v.remote_path,
                             std::int64_t{v.show_root_label ? 1 : 0}, now_text(), pin}));
    (void)changed;
    return {};
}

Result<std::int64_t> update_nas_enabled_row(Database& db, bool enabled) {
    return db.execute("UPDATE nas_connection SET enabled = ?2, updated_at = ?3 WHERE id = ?1",
                      {std::string(kNasConnectionId), std::int64_t{enabled ? 1 : 0}, now_text()});
}

Result<void> delete_nas_connection_row(Database& db) {
    PALVORIA_TRY(auto n, db.execute("DELETE FROM nas_connection WHERE id = ?1", {std::string(kNasConnectionId)}));
    (void)n;
    return {};
}

}  // namespace palvoria
