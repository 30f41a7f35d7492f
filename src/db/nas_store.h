#pragma once
// The one stored NAS connection: the row of "nas_connection" under the nil
// UUID. Its password lives in the secret store under the same key.

#include <cstdint>
#include <optional>
#include <string>

#include "api/server_time.h"
#include "core/result.h"

namespace palvoria {

class Database;

inline constexpr const char* kNasConnectionId = "00000000-0000-0000-0000-000000000000";

struct NasConnection {
    std::string tailscale_host;
    std::uint16_t port = 0;
    std::string username;
    std::string remote_path;
    bool enabled = false;
    bool show_root_label = false;
    Timestamp created_at;
    Timestamp updated_at;
    // The trusted public key of a self-signed NAS certificate ("sha256//…").
    std::optional<std::string> cert_pin_sha256;
};

// The row or none. A stored port outside 0..65535 or a time that is not
// RFC 3339 is Other.
Result<std::optional<NasConnection>> read_nas_connection(Database& db);

struct NasConnectionValues {
    std::string tailscale_host;
    std::int64_t port = 0;
    std::string username;
    std::string remote_path;
    bool show_root_label = false;
    std::optional<std::string> cert_pin_sha256;
};

// Inserts or updates the row; `enabled` and `created_at` are kept.
Result<void> upsert_nas_connection_row(Database& db, const NasConnectionValues& values);
// Rows changed (0 or 1).
Result<std::int64_t> update_nas_enabled_row(Database& db, bool enabled);
Result<void> delete_nas_connection_row(Database& db);

}  // namespace palvoria
