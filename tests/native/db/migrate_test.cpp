#include "db/migrate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/child_process.h"

namespace palvoria {
namespace {

using test::ScratchDir;

// On failure the EXPECT records it and an empty list is returned, so callers keep running instead
// of crashing.
std::vector<Migration> builtins() {
    auto m = builtin_migrations();
    EXPECT_TRUE(m.ok());
    return m.ok() ? *m : std::vector<Migration>{};
}

// Keeps only the first `n` migrations. `resize` would pad with empty entries if `n` exceeded the
// count, but every caller here passes at most 6.
std::vector<Migration> first(std::size_t n) {
    auto all = builtins();
    all.resize(n);
    return all;
}

Database open_db(const std::filesystem::path& path) {
    auto db = Database::open(path.string());
    EXPECT_TRUE(db.ok()) << error_message(db.error());
    return std::move(db).value();
}

// Mirrors one history row. The checksum is kept as text because that is how the table stores it.
struct HistoryEntry {
    std::int64_t version;
    std::string name;
    std::string applied_on;
    std::string checksum;
};

std::vector<HistoryEntry> history(Database& db) {
    std::vector<HistoryEntry> out;
    // Rows come back ordered by version, so index i matches `builtins()[i]` once all six are
    // applied.
    auto stmt = db.prepare("SELECT version, name, applied_on, checksum FROM refinery_schema_history ORDER BY version");
    EXPECT_TRUE(stmt.ok());
    while (stmt->step().value()) {
        out.push_back({stmt->get_int64(0), stmt->get_text(1), stmt->get_text(2), stmt->get_text(3)});
    }
    return out;
}

bool has_table(Database& db, const std::string& name) {
    auto stmt = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", {name});
    return stmt.ok() && stmt->step().value() && stmt->get_int64(0) == 1;
}

bool has_column(Database& db, const std::string& table, const std::string& column) {
    auto stmt = db.prepare("SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2", {table, column});
    return stmt.ok() && stmt->step().value() && stmt->get_int64(0) == 1;
}

// Expects a `Migration` failure and returns the text of its source error, which the tamper cases
// compare in full. It returns empty if there is no source.
std::string migration_text(const Result<Database>& r) {
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    EXPECT_EQ(r.error().kind(), ErrorKind::Migration) << error_message(r.error());
    return error_source(r.error()) ? error_source(r.error())->text : std::string();
}

// Versions run 1 to 6 with no gaps. Each checksum must equal `migration_checksum` of name, version
// and SQL, and `display()` joins them as "V<version>__<name>".
TEST(BuiltinMigrations, SixInVersionOrder) {
    auto m = builtins();
    ASSERT_EQ(m.size(), 6u);
    const char* names[] = {"profiles",           "profile_dashboard", "nas_connection",
                           "nas_show_root_label", "bulk_audit",        "nas_cert_pin"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m[i].version, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(m[i].name, names[i]);
        EXPECT_EQ(m[i].checksum, migration_checksum(m[i].name, m[i].version, m[i].sql));
    }
    EXPECT_EQ(m[1].display(), "V2__profile_dashboard");
}

TEST(MigrateDb, FreshFileGetsAllAndASecondRunNothing) {
    ScratchDir dir;
    auto path = (dir.path() / "palvoria-admin.db").string();
    {
        auto db = migrate_db(path);
        ASSERT_TRUE(db.ok()) << error_message(db.error());
        auto rows = history(*db);
        ASSERT_EQ(rows.size(), 6u);
        // `applied_on` must be UTC with a Z. Any fraction has at most nine digits and ends in a
        // non-zero digit, since trailing zeros are trimmed.
        const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)");
        auto m = builtins();
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(rows[i].version, m[i].version);
            EXPECT_EQ(rows[i].name, m[i].name);
            // The checksum is stored as the decimal text of the built-in number.
            EXPECT_EQ(rows[i].checksum, std::to_string(m[i].checksum));
            EXPECT_TRUE(std::regex_match(rows[i].applied_on, time)) << rows[i].applied_on;
        }
    }
    // Running again on an up-to-date file applies nothing, so the history stays at six rows.
    auto again = migrate_db(path);
    ASSERT_TRUE(again.ok());
    auto rows = history(*again);
    ASSERT_EQ(rows.size(), 6u);
}

TEST(MigrateDb, AnOlderFileReceivesOnlyWhatItLacks) {
    ScratchDir dir;
    auto path = dir.path() / "db";
    {
        auto db = open_db(path);
        ASSERT_TRUE(run_migrations(db, first(3)).ok());
        ASSERT_EQ(history(db).size(), 3u);
        EXPECT_FALSE(has_column(db, "nas_connection", "show_root_label"));
    }
    auto before = [&] { auto db = open_db(path); return history(db); }();
    auto db = migrate_db(path.string());
    ASSERT_TRUE(db.ok()) << error_message(db.error());
    auto rows = history(*db);
    ASSERT_EQ(rows.size(), 6u);
    // Migrations 1 to 3 keep their original `applied_on`, so they were not re-run. Only 4 to 6
    // were applied, which adds the column and the table checked next.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].applied_on, before[i].applied_on);
    EXPECT_TRUE(has_column(*db, "nas_connection", "show_root_label"));
    EXPECT_TRUE(has_table(*db, "bulk_steps"));
}

// Each case applies some migrations, alters the history, then runs `migrate_db`. The exact error
// text is compared, and the migration that would come next must not have run: `nas_connection` is
// still missing, and with one applied migration so is the `stats_range_days` column.
TEST(MigrateDb, TamperedHistoryIsRefusedWithoutTouchingTheSchema) {
    struct Case {
        std::string name;
        std::size_t applied;  // migrations applied first
        std::vector<std::string> tamper;
        std::string expected_text;
        std::string untouched_table;  // must still be missing afterwards
    };
    auto m = builtins();
    // Builds an INSERT with all four history columns as literals, using a well-formed `applied_on`
    // so only the altered field is at fault.
    auto row_sql = [&](std::int64_t v, const std::string& name, const std::string& checksum) {
        return "INSERT INTO refinery_schema_history VALUES (" + std::to_string(v) + ", '" + name +
               "', '2025-03-01T10:20:30Z', '" + checksum + "')";
    };
    const Case cases[] = {
        {"unknown version 7", 2, {row_sql(7, "future", "1")},
         "migration V7__future is missing from the filesystem", "nas_connection"},
        {"changed checksum of 2", 2, {"UPDATE refinery_schema_history SET checksum = '12345' WHERE version = 2"},
         "applied migration V2__profile_dashboard is different than filesystem one V2__profile_dashboard",
         "nas_connection"},
        {"changed name of 1", 2, {"UPDATE refinery_schema_history SET name = 'users' WHERE version = 1"},
         "applied migration V1__users is different than filesystem one V1__profiles", "nas_connection"},
        {"gap at 3", 2,
         {row_sql(4, "nas_show_root_label", std::to_string(m[3].checksum)),
          row_sql(5, "bulk_audit", std::to_string(m[4].checksum))},
         "migration V3__nas_connection is missing from the filesystem", "nas_connection"},
        {"version beyond 32 bits", 1, {row_sql(4294967296, "big", "1")},
         "`error getting applied migrations`, `version 4294967296 is out of range for a 32-bit integer`",
         "nas_connection"},
        {"version as text", 1, {"INSERT INTO refinery_schema_history VALUES ('two', 'x', '2025-03-01T10:20:30Z', '1')"},
         "`error getting applied migrations`, `version is not an integer`", "nas_connection"},
        {"checksum not a number", 1, {"UPDATE refinery_schema_history SET checksum = 'abc' WHERE version = 1"},
         "`error getting applied migrations`, `checksum of version 1 is not an unsigned number`", "nas_connection"},
        {"applied_on not a time", 1, {"UPDATE refinery_schema_history SET applied_on = 'yesterday' WHERE version = 1"},
         "`error getting applied migrations`, `applied_on of version 1 is not an RFC 3339 time`", "nas_connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto path = dir.path() / "db";
        {
            auto db = open_db(path);
            ASSERT_TRUE(run_migrations(db, first(c.applied)).ok());
            for (const auto& sql : c.tamper) ASSERT_TRUE(db.execute(sql).ok()) << sql;
        }
        auto r = migrate_db(path.string());
        EXPECT_EQ(migration_text(r), c.expected_text);
        auto db = open_db(path);
        EXPECT_FALSE(has_table(db, c.untouched_table));
        if (c.applied == 1) {
            EXPECT_FALSE(has_column(db, "profiles", "stats_range_days"));
        }
    }
}

// The broken migration's first statement would succeed and its second is a syntax error. Both that
// first table and the history row must be rolled back, while migration 1 and its row remain.
TEST(MigrateDb, AFailingMigrationRollsBackWithItsHistoryRow) {
    ScratchDir dir;
    auto path = dir.path() / "db";
    auto migrations = first(1);
    std::string_view broken = "CREATE TABLE half_done (a);\nCREATE TABLE nope (;\n";
    migrations.push_back({2, "broken", broken, migration_checksum("broken", 2, broken)});
    auto db = open_db(path);
    auto r = run_migrations(db, migrations);
    ASSERT_FALSE(r.ok());
    ASSERT_EQ(r.error().kind(), ErrorKind::Migration);
    auto text = error_source(r.error())->text;
    // `rfind(prefix, 0) == 0` is a starts-with test, since it only looks for the prefix at
    // position 0.
    EXPECT_EQ(text.rfind("`error applying update`, `", 0), 0u) << text;
    EXPECT_NE(text.find("syntax error"), std::string::npos) << text;
    EXPECT_EQ(error_message(r.error()), "migrációs hiba: " + text);
    // The earlier migration stays; the broken one left nothing behind.
    auto rows = history(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "profiles");
    EXPECT_TRUE(has_table(db, "profiles"));
    EXPECT_FALSE(has_table(db, "half_done"));
}

TEST(MigrateDb, OpenFailures) {
    ScratchDir dir;
    // The path carries an embedded NUL. It must fail as a `Sqlite` error and no file named "a" may
    // appear, so the name is not cut short at the NUL.
    std::string with_nul = (dir.path() / "a").string() + std::string("\0b", 2);
    auto r = migrate_db(with_nul);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Sqlite);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));

    // Missing parent directories are not created. The message is a fixed prefix, SQLite's open
    // failure text, and the path.
    auto missing_dir = (dir.path() / "no" / "such" / "palvoria-admin.db").string();
    auto cant = migrate_db(missing_dir);
    ASSERT_FALSE(cant.ok());
    EXPECT_EQ(cant.error().kind(), ErrorKind::Sqlite);
    EXPECT_EQ(error_message(cant.error()), "adatbázis hiba: unable to open database file: " + missing_dir);
}

// The second argument is nanoseconds, and trailing zeros are trimmed: 500000000 gives ".5", 1000
// gives ".000001", and 0 gives no fraction at all.
TEST(Rfc3339, FractionOnlyWhenNotZero) {
    EXPECT_EQ(rfc3339_utc_trimmed(1740824430, 0), "2025-03-01T10:20:30Z");
    EXPECT_EQ(rfc3339_utc_trimmed(1740824430, 500000000), "2025-03-01T10:20:30.5Z");
    EXPECT_EQ(rfc3339_utc_trimmed(1740824430, 123456789), "2025-03-01T10:20:30.123456789Z");
    EXPECT_EQ(rfc3339_utc_trimmed(0, 1000), "1970-01-01T00:00:00.000001Z");
}

// ---- The schema the migrations leave behind.

class Schema : public ::testing::Test {
protected:
    // Each test starts from a new file brought fully up to date by `migrate_db`.
    void SetUp() override {
        auto r = migrate_db((dir_.path() / "palvoria-admin.db").string());
        ASSERT_TRUE(r.ok()) << error_message(r.error());
        db_.emplace(std::move(r).value());
    }

    // Runs and expects success.
    void run(const std::string& sql) {
        auto r = db_->execute(sql);
        ASSERT_TRUE(r.ok()) << sql << ": " << error_message(r.error());
    }
    // Runs and expects the given extended constraint code.
    void refused(const std::string& sql, int code) {
        auto r = db_->execute(sql);
        ASSERT_FALSE(r.ok()) << sql;
        EXPECT_EQ(db_->last_error_code(), code) << sql << ": " << error_message(r.error());
    }
    // Reads column 0 of the first row as text, with SQL NULL reported as the word "NULL" so it can
    // be compared like any other value.
    std::string value(const std::string& sql) {
        auto stmt = db_->prepare(sql);
        EXPECT_TRUE(stmt.ok());
        EXPECT_TRUE(stmt->step().value());
        return stmt->is_null(0) ? "NULL" : stmt->get_text(0);
    }

    ScratchDir dir_;
    std::optional<Database> db_;
};

const std::string kNil = "'00000000-0000-0000-0000-000000000000'";

// `name` and `base_url` are each unique and `id` is the primary key. A new row gets
// `stats_range_days` 30, and `disk_capacity_bytes` and `last_connected_at` start as NULL.
TEST_F(Schema, Profiles) {
    run("INSERT INTO profiles (id, name, base_url, username, created_at) VALUES ('p1', 'Main', 'https://a', 'admin', 't')");
    refused("INSERT INTO profiles (id, name, base_url, username, created_at) VALUES ('p2', 'Main', 'https://b', 'admin', 't')",
            kSqliteConstraintUnique);
    refused("INSERT INTO profiles (id, name, base_url, username, created_at) VALUES ('p3', 'Other', 'https://a', 'admin', 't')",
            kSqliteConstraintUnique);
    refused("INSERT INTO profiles (id, name, base_url, username, created_at) VALUES ('p1', 'Third', 'https://c', 'admin', 't')",
            kSqliteConstraintPrimaryKey);
    EXPECT_EQ(value("SELECT stats_range_days FROM profiles WHERE id = 'p1'"), "30");
    EXPECT_EQ(value("SELECT disk_capacity_bytes FROM profiles WHERE id = 'p1'"), "NULL");
    EXPECT_EQ(value("SELECT last_connected_at FROM profiles WHERE id = 'p1'"), "NULL");
}

TEST_F(Schema, NasConnection) {
    const std::string cols = "INSERT INTO nas_connection (id, tailscale_host, port, username, remote_path, created_at, updated_at";
    // An id other than `kNil` fails a CHECK. A second `kNil` row later fails the primary key, so
    // the table holds at most one row.
    refused(cols + ") VALUES ('00000000-0000-0000-0000-000000000001', 'h', 5001, 'u', '/volume1/x', 't', 't')",
            kSqliteConstraintCheck);
    // The port must lie between 1 and 65535. Of these cases, 0, -1 and 70000 are refused, and
    // 65535 is accepted below.
    for (const char* port : {"0", "-1", "70000"}) {
        refused(cols + ") VALUES (" + kNil + ", 'h', " + port + ", 'u', '/volume1/x', 't', 't')", kSqliteConstraintCheck);
    }
    refused(cols + ", enabled) VALUES (" + kNil + ", 'h', 5001, 'u', '/v', 't', 't', 2)", kSqliteConstraintCheck);
    refused(cols + ", show_root_label) VALUES (" + kNil + ", 'h', 5001, 'u', '/v', 't', 't', 2)", kSqliteConstraintCheck);
    run(cols + ") VALUES (" + kNil + ", 'h', 65535, 'u', '/volume1/x', 't', 't')");
    // Both flags accept only 0 or 1, and they default to 0, so the concatenation reads "00".
    EXPECT_EQ(value("SELECT enabled || show_root_label FROM nas_connection"), "00");
    refused(cols + ") VALUES (" + kNil + ", 'h', 1, 'u', '/v', 't', 't')", kSqliteConstraintPrimaryKey);
}

// A run may not be inserted with status 'failed' or kind 'transfer'. Steps default to 'pending',
// are keyed by run id and sequence, must point at an existing run, and refuse 'skipped'. Deleting
// the profile leaves its run row in place.
TEST_F(Schema, BulkJournal) {
    const std::string run_cols =
        "INSERT INTO bulk_runs (profile_id, kind, target_email, target_label, started_at, status) VALUES ";
    run("INSERT INTO profiles (id, name, base_url, username, created_at) VALUES ('p1', 'Main', 'https://a', 'admin', 't')");
    run(run_cols + "('p1', 'offboarding', 'a@x', 'A', 't', 'running')");
    refused(run_cols + "('p1', 'offboarding', 'a@x', 'A', 't', 'failed')", kSqliteConstraintCheck);
    refused(run_cols + "('p1', 'transfer', 'a@x', 'A', 't', 'running')", kSqliteConstraintCheck);
    run("INSERT INTO bulk_steps (run_id, seq, step_kind, step_data) VALUES (1, 0, 'deactivate', '{}')");
    EXPECT_EQ(value("SELECT status FROM bulk_steps WHERE run_id = 1 AND seq = 0"), "pending");
    refused("INSERT INTO bulk_steps (run_id, seq, step_kind, step_data) VALUES (1, 0, 'again', '{}')",
            kSqliteConstraintPrimaryKey);
    refused("INSERT INTO bulk_steps (run_id, seq, step_kind, step_data) VALUES (99, 0, 'orphan', '{}')",
            kSqliteConstraintForeignKey);
    refused("UPDATE bulk_steps SET status = 'skipped'", kSqliteConstraintCheck);
    run("DELETE FROM profiles WHERE id = 'p1'");
    EXPECT_EQ(value("SELECT count(*) FROM bulk_runs WHERE profile_id = 'p1'"), "1");
    EXPECT_EQ(value("SELECT finished_at FROM bulk_runs"), "NULL");
}

TEST_F(Schema, NothingElseIsCreated) {
    EXPECT_EQ(value("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                    "WHERE name NOT LIKE 'sqlite_autoindex%' ORDER BY name)"),
              "bulk_runs,bulk_steps,ix_bulk_runs_profile_started,ix_profiles_endpoint,ix_profiles_name,"
              "nas_connection,profiles,refinery_schema_history,sqlite_sequence");
    EXPECT_EQ(value("PRAGMA foreign_keys"), "1");
}

}  // namespace
}  // namespace palvoria
