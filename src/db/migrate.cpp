/*
 * Brings a SQLite schema up to date from SQL files embedded in the program. A history table
 * records each applied version with its name, a UTC time and a checksum. builtin_migrations turns
 * the embedded files into Migration records sorted by version. run_migrations creates the history
 * table, reads it and checks it against those records. It then plans the versions above the
 * highest applied one and applies each together with its history row. migrate_db chains opening,
 * loading and running, so it returns a database only once every step has succeeded.
 */
#include "db/migrate.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <regex>

#include <fmt/format.h>

#include "core/log.h"
#include "db/migrations_embedded.h"
#include "db/siphash.h"

namespace palvoria {
namespace {

// The log target under which the runner writes its progress messages.
constexpr std::string_view kTarget = "palvoria_admin_lib::db::migrate";

struct HistoryRow {
    std::int32_t version;
    std::string name;
    std::uint64_t checksum;

    std::string display() const { return fmt::format("V{}__{}", version, name); }
};

AppError migration_error(std::string text) {
    return AppError::Migration(make_error_object(std::move(text)));
}

// A runner failure caused by a database error: "`what`, `database text`".
AppError migration_error(std::string_view what, const AppError& db_error) {
    // If the database error has an inner cause, that cause's text is used and the cause is kept;
    // otherwise the error's own message is used.
    auto cause = error_source(db_error);
    std::string cause_text = cause ? cause->text : error_message(db_error);
    return AppError::Migration(
        make_error_object(fmt::format("`{}`, `{}`", what, cause_text), std::move(cause)));
}

bool parse_u64(std::string_view s, std::uint64_t& out) {
    // More than 20 digits cannot fit in 64 bits, so such text is rejected before parsing.
    if (s.empty() || s.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        auto d = static_cast<std::uint64_t>(c - '0');
        // Overflow is checked before multiplying. At the last digit of 18446744073709551616, v is
        // 1844674407370955161 and (max − 6) / 10 is 1844674407370955160, so the text is rejected;
        // a final 5 passes.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

bool is_rfc3339(const std::string& s) {
    // Checks only the shape: a date, then T, t or a space, a time, up to nine fractional digits,
    // and Z or an offset. Field values such as month 13 are not range-checked.
    static const std::regex re(
        R"(\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d{1,9})?([Zz]|[+-]\d{2}:\d{2}))");
    return std::regex_match(s, re);
}

Result<std::vector<HistoryRow>> read_history(Database& db) {
    // Reading inside a transaction gives a consistent view of the history. ORDER BY makes the last
    // row the highest version, which run_migrations relies on.
    return db.transaction([&]() -> Result<std::vector<HistoryRow>> {
        PALVORIA_TRY(Statement stmt,
                     db.prepare("SELECT version, name, applied_on, checksum FROM "
                                "refinery_schema_history ORDER BY version ASC"));
        std::vector<HistoryRow> rows;
        for (;;) {
            PALVORIA_TRY(bool more, stmt.step());
            if (!more) break;
            // A row that cannot be read as written by the runner stops the run
            // before anything touches the schema.
            auto bad = [&](std::string what) {
                return AppError::Sqlite(make_error_object(std::move(what)));
            };
            if (stmt.type(0) != SqlType::Integer) return bad("version is not an integer");
            std::int64_t version = stmt.get_int64(0);
            // The version must fit the 32-bit field of Migration before it is narrowed.
            if (version < std::numeric_limits<std::int32_t>::min() ||
                version > std::numeric_limits<std::int32_t>::max()) {
                return bad(fmt::format("version {} is out of range for a 32-bit integer", version));
            }
            if (stmt.type(1) != SqlType::Text) return bad(fmt::format("name of version {} is not text", version));
            std::string applied_on = stmt.get_text(2);
            if (stmt.type(2) != SqlType::Text || !is_rfc3339(applied_on)) {
                return bad(fmt::format("applied_on of version {} is not an RFC 3339 time", version));
            }
            std::uint64_t checksum = 0;
            // The checksum is stored as decimal text, because run_migrations writes it with
            // std::to_string, and it must parse back into 64 bits.
            if (stmt.type(3) != SqlType::Text || !parse_u64(stmt.get_text(3), checksum)) {
                return bad(fmt::format("checksum of version {} is not an unsigned number", version));
            }
            rows.push_back({static_cast<std::int32_t>(version), stmt.get_text(1), checksum});
        }
        return rows;
    });
}

std::string now_rfc3339() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return rfc3339_utc_trimmed(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace

std::string Migration::display() const { return fmt::format("V{}__{}", version, name); }

std::string rfc3339_utc_trimmed(std::int64_t unix_seconds, std::uint32_t nanos) {
    std::tm tm{};
    auto t = static_cast<std::time_t>(unix_seconds);
    gmtime_r(&t, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (nanos != 0) {
        std::string frac = fmt::format("{:09}", nanos);
        while (frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    out += "Z";
    return out;
}

std::uint64_t migration_checksum(std::string_view name, std::int32_t version, std::string_view sql) {
    // The layout is the name, a 0xFF byte, the version as four little-endian bytes, the SQL, then
    // 0xFF. Changing this layout changes every checksum, and run_migrations would then reject an
    // existing history.
    std::string input;
    input.reserve(name.size() + sql.size() + 6);
    input.append(name);
    input.push_back('\xFF');
    auto v = static_cast<std::uint32_t>(version);
    for (int i = 0; i < 4; ++i) input.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    input.append(sql);
    input.push_back('\xFF');
    return siphash13(0, 0, input);
}

Result<std::vector<Migration>> builtin_migrations() {
    static const std::regex file_name(R"(V(\d+)__(\w+))");
    std::vector<Migration> out;
    for (const auto& f : embedded::kMigrationFiles) {
        std::string stem(f.file_name);
        std::smatch m;
        std::int64_t version = 0;
        // Allowing at most nine digits keeps stoll within range. The file name's second group
        // becomes the migration name.
        if (!std::regex_match(stem, m, file_name) || m[1].length() > 9 ||
            (version = std::stoll(m[1].str())) > std::numeric_limits<std::int32_t>::max()) {
            return migration_error(fmt::format("invalid migration file name {}", stem));
        }
        auto v = static_cast<std::int32_t>(version);
        out.push_back({v, m[2].str(), f.sql, migration_checksum(m[2].str(), v, f.sql)});
    }
    // Sorting makes the plan apply migrations in ascending version order, whatever the order of
    // the embedded files.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
    return out;
}

Result<void> run_migrations(Database& db, const std::vector<Migration>& migrations) {
    auto asserted = db.transaction([&] {
        return db.execute_script(
            "CREATE TABLE IF NOT EXISTS refinery_schema_history("
            " version INT4 PRIMARY KEY, name VARCHAR(255), applied_on VARCHAR(255), checksum VARCHAR(255))");
    });
    // The history table is created in its own transaction before it is read.
    if (!asserted) return migration_error("error asserting migrations table", asserted.error());

    auto history = read_history(db);
    if (!history) return migration_error("error getting applied migrations", history.error());
    const auto& rows = *history;

    // Each applied version must still exist with the same name and checksum. An edited or renamed
    // migration stops the run before anything is applied.
    for (const auto& row : rows) {
        auto it = std::find_if(migrations.begin(), migrations.end(),
                               [&](const Migration& m) { return m.version == row.version; });
        if (it == migrations.end()) {
            return migration_error(fmt::format("migration {} is missing from the filesystem", row.display()));
        }
        if (it->name != row.name || it->checksum != row.checksum) {
            return migration_error(fmt::format("applied migration {} is different than filesystem one {}",
                                               row.display(), it->display()));
        }
    }

    // Rows come in ascending order, so the last one holds the highest applied version; -1 means
    // none has been applied.
    std::int64_t current = rows.empty() ? -1 : rows.back().version;
    if (rows.empty()) {
        log_write(LogLevel::Info, kTarget, "schema history table is empty, going to apply all migrations");
    } else {
        log_write(LogLevel::Info, kTarget, fmt::format("current version: {}", current));
    }

    struct Planned {
        const Migration* migration;
        std::string applied_on;
    };
    std::vector<Planned> plan;
    for (const auto& m : migrations) {
        bool applied = std::any_of(rows.begin(), rows.end(),
                                   [&](const HistoryRow& r) { return r.version == m.version; });
        if (applied) continue;
        // An unapplied migration at or below the current version stops the run. With history 1 and
        // 3 and built-in 1, 2, 3, version 2 fails. With history 1 and 2 and built-in 1 to 4, the
        // plan is 3 then 4.
        if (m.version <= current) {
            return migration_error(fmt::format("migration {} is missing from the filesystem", m.display()));
        }
        // The timestamp is taken while planning, before any migration runs.
        plan.push_back({&m, now_rfc3339()});
    }
    if (plan.empty()) {
        log_write(LogLevel::Info, kTarget, "no migrations to apply");
        return ok();
    }
    for (const auto& p : plan) {
        log_write(LogLevel::Info, kTarget, fmt::format("applying migration: {}", p.migration->display()));
    }
    log_write(LogLevel::Info, kTarget, fmt::format("migrations to apply: {}", plan.size()));

    for (const auto& p : plan) {
        const Migration& m = *p.migration;
        // The migration and its history row commit together: a crash between
        // two commits would leave a schema the history does not know about.
        auto applied = db.transaction([&]() -> Result<void> {
            PALVORIA_CHECK(db.execute_script(m.sql));
            PALVORIA_CHECK(db.execute(
                "INSERT INTO refinery_schema_history (version, name, applied_on, checksum) "
                "VALUES (?1, ?2, ?3, ?4)",
                {std::int64_t{m.version}, m.name, p.applied_on, std::to_string(m.checksum)}));
            return ok();
        });
        // A failure stops the run. Migrations committed earlier stay applied and are skipped on
        // the next run.
        if (!applied) return migration_error("error applying update", applied.error());
    }
    return ok();
}

Result<Database> migrate_db(const std::string& path) {
    PALVORIA_TRY(Database db, Database::open(path));
    PALVORIA_TRY(auto migrations, builtin_migrations());
    PALVORIA_CHECK(run_migrations(db, migrations));
    return db;
}

}  // namespace palvoria
