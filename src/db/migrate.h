#pragma once
// Opening the database file and bringing its schema up to date through the
// built-in migrations and the history table "refinery_schema_history".

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/database.h"

namespace palvoria {

struct Migration {
    std::int32_t version;
    std::string name;
    std::string_view sql;
    std::uint64_t checksum;

    // "V2__profile_dashboard"
    std::string display() const;
};

// SipHash-1-3 (key 0, 0) over name, 0xFF, version (i32 little-endian), sql, 0xFF.
std::uint64_t migration_checksum(std::string_view name, std::int32_t version, std::string_view sql);

// The compiled-in migrations, in version order.
Result<std::vector<Migration>> builtin_migrations();

// Runs the history checks and applies what is missing. Every failure is Migration.
Result<void> run_migrations(Database& db, const std::vector<Migration>& migrations);

// Opens (creating when missing), configures and migrates the database file.
// Sqlite or Migration on failure, with the connection closed.
Result<Database> migrate_db(const std::string& path);

// RFC 3339 in UTC; the fraction only when not zero, trailing zeros dropped.
std::string rfc3339_utc_trimmed(std::int64_t unix_seconds, std::uint32_t nanos);

}  // namespace palvoria
