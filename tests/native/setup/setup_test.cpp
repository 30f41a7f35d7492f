/*
 * Runs the app's start-up end to end by launching the driver binary as a child process with a
 * controlled environment, splitting its time-stamped stdout into records, and then checking the
 * database, files and exit status it leaves behind. The helpers build the child environment,
 * locate the database under an XDG data home, and read single SQL values between starts. The tests
 * cover migration logging on a first and a repeat start, and the closing of runs left "running"
 * unless a run lock is held. They also cover file modes, the fallback from a relative or empty
 * XDG_DATA_HOME, exit status 101 on failure, the pure path resolver and the in-process setup_app
 * state. Each test works in its own ScratchDir, so no two tests share a database.
 */
#include "setup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "api/nas_session.h"
#include "api/server_session.h"
#include "bulk/run_lock.h"
#include "db/database.h"
#include "secrets/secret_store.h"
#include "support/child_process.h"
#include "support/driver.h"

namespace palvoria {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::ScratchDir;

// Splits on '\n' with getline, so a trailing newline adds no empty element and empty text gives an
// empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The part after the time stamp: "<level> <target>: <message>".
std::vector<std::string> records_of(const std::string& out) {
    std::vector<std::string> records;
    // The group starts right after one space, so the level's own padding stays in the record,
    // which is why the expected records begin with " INFO".
    const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (.*))");
    for (const auto& line : lines_of(out)) {
        std::smatch m;
        // A line that does not match fails the test but still pushes m[1], which is then empty, so
        // there is one record for every line.
        EXPECT_TRUE(std::regex_match(line, m, shape)) << line;
        records.push_back(m[1].str());
    }
    return records;
}

// Every start sets NO_COLOR to "1" and passes PALVORIA_LOG with no value, so the expected records
// do not depend on the caller's environment; the test's own changes are appended after these two.
ChildResult start(const test::EnvChanges& env) {
    test::EnvChanges all = {{"NO_COLOR", "1"}, {"PALVORIA_LOG", std::nullopt}};
    all.insert(all.end(), env.begin(), env.end());
    return test::run_child({test::driver_path(), "start"}, all);
}

// Changes only XDG_DATA_HOME; HOME and everything else stay as the test process has them.
ChildResult start_in(const fs::path& xdg) { return start({{"XDG_DATA_HOME", xdg.string()}}); }

// The database location the app is expected to use under a given data home; its parent is the data
// directory, where the run lock file also lives.
fs::path db_file(const fs::path& xdg) { return xdg / "hu.palvoria.adminapp" / "palvoria-admin.db"; }

// Opens the database from the test process to seed or inspect rows; callers keep each handle
// inside a block so it is out of scope before the next child starts.
Database open_db(const fs::path& path) {
    auto db = Database::open(path.string());
    EXPECT_TRUE(db.ok());
    return std::move(db).value();
}

// Substring match over the records; it returns true at the first hit and false for an empty list.
bool has_line(const std::vector<std::string>& records, const std::string& part) {
    for (const auto& r : records) {
        if (r.find(part) != std::string::npos) return true;
    }
    return false;
}

// The path two levels below the scratch directory does not exist yet, so the first start must
// create it. The six migrations are logged in version order, then their count, then the open line
// with the full database path. A second start logs only the current version and that nothing is
// applied.
TEST(StartUp, FirstStartLogsInOrderAndSecondStartAppliesNothing) {
    ScratchDir scratch;
    auto xdg = scratch.path() / "not" / "yet";  // missing parents are created
    auto first = start_in(xdg);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string db_path = db_file(xdg).string();
    const std::vector<std::string> expected = {
        " INFO palvoria_admin_lib: Palvoria Admin v1.2.0 indul",
        " INFO palvoria_admin_lib::db::migrate: schema history table is empty, going to apply all migrations",
        " INFO palvoria_admin_lib::db::migrate: applying migration: V1__profiles",
        " INFO palvoria_admin_lib::db::migrate: applying migration: V2__profile_dashboard",
        " INFO palvoria_admin_lib::db::migrate: applying migration: V3__nas_connection",
        " INFO palvoria_admin_lib::db::migrate: applying migration: V4__nas_show_root_label",
        " INFO palvoria_admin_lib::db::migrate: applying migration: V5__bulk_audit",
        " INFO palvoria_admin_lib::db::migrate: applying migration: V6__nas_cert_pin",
        " INFO palvoria_admin_lib::db::migrate: migrations to apply: 6",
        " INFO palvoria_admin_lib: adatbázis megnyitva path=\"" + db_path + "\"",
    };
    EXPECT_EQ(records_of(first.out), expected);
    // 0x1b begins terminal colour sequences, so its absence shows that NO_COLOR took effect.
    EXPECT_EQ(first.out.find('\x1b'), std::string::npos);

    // Reads the history with the sqlite3 command-line tool rather than the app's Database class;
    // its default output prints one row per line with '|' between the columns.
    auto listed = test::run_child({"/usr/bin/sqlite3", db_path, "select version,name from refinery_schema_history"}, {});
    EXPECT_EQ(listed.out, "1|profiles\n2|profile_dashboard\n3|nas_connection\n4|nas_show_root_label\n5|bulk_audit\n6|nas_cert_pin\n");

    auto second = start_in(xdg);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    const std::vector<std::string> expected_second = {
        " INFO palvoria_admin_lib: Palvoria Admin v1.2.0 indul",
        " INFO palvoria_admin_lib::db::migrate: current version: 6",
        " INFO palvoria_admin_lib::db::migrate: no migrations to apply",
        " INFO palvoria_admin_lib: adatbázis megnyitva path=\"" + db_path + "\"",
    };
    EXPECT_EQ(records_of(second.out), expected_second);
}

// Seeds one run with the given status and two steps: seq 0 as 'done', and seq 1 with no status,
// which reads 'pending' after a start.
void add_run(Database& db, const std::string& status) {
    ASSERT_TRUE(db.execute("INSERT INTO bulk_runs (profile_id, kind, target_email, target_label, started_at, status) "
                           "VALUES ('p', 'offboarding', 'a@x', 'A', '2025-01-01T00:00:00Z', ?1)",
                           {status})
                    .ok());
    // The new run's id links both steps to it.
    auto run_id = db.last_insert_rowid();
    ASSERT_TRUE(db.execute("INSERT INTO bulk_steps (run_id, seq, step_kind, step_data, status) VALUES (?1, 0, 'k', '{}', 'done')",
                           {run_id})
                    .ok());
    ASSERT_TRUE(db.execute("INSERT INTO bulk_steps (run_id, seq, step_kind, step_data) VALUES (?1, 1, 'k', '{}')", {run_id})
                    .ok());
}

// Returns the first column of the first row as text, or "NULL" for SQL NULL; the query must yield
// at least one row.
std::string column(Database& db, const std::string& sql) {
    auto s = db.prepare(sql);
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(s->step().value());
    return s->is_null(0) ? "NULL" : s->get_text(0);
}

// Checks the close-out for one and for two stale runs: each "running" row becomes "interrupted"
// while the completed row stays. finished_at stays NULL and the steps keep their statuses. A
// further start logs nothing more, because no running rows remain.
TEST(StartUp, RunsLeftRunningAreMarkedInterruptedOnce) {
    for (int stale : {1, 2}) {
        SCOPED_TRACE(stale);
        ScratchDir scratch;
        // The first start creates the schema, so the inserts below have tables to go into.
        ASSERT_EQ(start_in(scratch.path()).exit_code, 0);
        {
            auto db = open_db(db_file(scratch.path()));
            // Stale rows are inserted before the completed one, so ids 1 through stale are
            // "running" and the last id is "completed"; ORDER BY id in the check relies on this.
            for (int i = 0; i < stale; ++i) add_run(db, "running");
            add_run(db, "completed");
        }
        auto r = start_in(scratch.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto records = records_of(r.out);
        ASSERT_FALSE(records.empty());
        // The close-out is the last record of the start, and its stale= value counts the rows
        // changed, here 1 or 2.
        EXPECT_EQ(records.back(),
                  " INFO palvoria_admin_lib: megszakadt bulk-futások interrupted-re zárva stale=" + std::to_string(stale));
        {
            auto db = open_db(db_file(scratch.path()));
            EXPECT_EQ(column(db, "SELECT group_concat(status, ',') FROM (SELECT status FROM bulk_runs ORDER BY id)"),
                      stale == 1 ? "interrupted,completed" : "interrupted,interrupted,completed");
            EXPECT_EQ(column(db, "SELECT count(*) FROM bulk_runs WHERE finished_at IS NOT NULL"), "0");
            // Only the run rows change; run 1's pending step is left pending.
            EXPECT_EQ(column(db, "SELECT group_concat(status, ',') FROM bulk_steps WHERE run_id = 1"), "done,pending");
        }
        auto again = start_in(scratch.path());
        EXPECT_FALSE(has_line(records_of(again.out), "megszakadt"));
    }
}

// A first instance started with "start-and-wait" stays alive for the whole test. While this test
// process holds the run lock, a new start leaves the running row alone. Once the lock is released,
// the next start closes the row even though the first instance still runs, so the decision rests
// on the lock alone.
TEST(StartUp, ARunIsClosedWhenNobodyHoldsItsRunLockEvenWithAnotherInstanceAlive) {
    ScratchDir scratch;
    test::RunningChild first({test::driver_path(), "start-and-wait"},
                             {{"NO_COLOR", "1"}, {"XDG_DATA_HOME", scratch.path().string()}});
    // Waiting for "ready" on stderr means the row is seeded only after the first instance has
    // finished its own start-up.
    ASSERT_TRUE(first.wait_for_stderr_line("ready"));
    {
        auto db = open_db(db_file(scratch.path()));
        add_run(db, "running");
    }
    const fs::path lock_file = db_file(scratch.path()).parent_path() / std::string(bulk::kRunLockFileName);
    {
        // A live run holds its lock: its row stays as it is.
        bulk::RunLock live;
        // take yields true here, which shows that the idle first instance is not holding the run
        // lock.
        ASSERT_TRUE(live.take(lock_file).value());
        auto second = start_in(scratch.path());
        ASSERT_EQ(second.exit_code, 0) << second.err;
        EXPECT_FALSE(has_line(records_of(second.out), "megszakadt"));
        auto db = open_db(db_file(scratch.path()));
        // The row stays "running" because the lock is held.
        EXPECT_EQ(column(db, "SELECT status FROM bulk_runs"), "running");
    }

    // The run's holder is gone while the first instance lives on.
    auto third = start_in(scratch.path());
    ASSERT_EQ(third.exit_code, 0) << third.err;
    // live went out of scope at the end of the block above and released the lock, so this start
    // finds no holder and closes the row.
    EXPECT_TRUE(has_line(records_of(third.out), "interrupted-re zárva stale=1"));
    {
        auto db = open_db(db_file(scratch.path()));
        EXPECT_EQ(column(db, "SELECT status || ' ' || coalesce(finished_at, 'NULL') FROM bulk_runs"),
                  "interrupted NULL");
    }
    // The first instance must still end with status 0 after the other starts touched its database.
    EXPECT_EQ(first.finish().exit_code, 0);
}

// The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
// bits, so the result compares directly with modes like 0700.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Whatever the earlier modes, a start leaves the data directory at 0700 and the database, the lock
// file and any journal at 0600.
TEST(StartUp, TheDataDirectoryAndItsDatabaseAreTheOwnersAlone) {
    struct Case {
        const char* name;
        mode_t dir_before;  // 0: no directory yet
        mode_t db_before;
    };
    const Case cases[] = {
        {"first start", 0, 0},
        {"made with the usual modes", 0755, 0644},
        {"open to everyone", 0777, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const fs::path xdg = scratch.path() / "made" / "share";
        const fs::path db = db_file(xdg);
        const fs::path journal = fs::path(db.string() + "-journal");
        // For the cases with existing files, a prior start creates them, an empty "-journal" file
        // is added beside the database, and all of them are loosened to the case's modes.
        if (c.dir_before != 0) {
            ASSERT_EQ(start_in(xdg).exit_code, 0);
            std::ofstream(journal) << "";
            ASSERT_EQ(::chmod(db.parent_path().c_str(), c.dir_before), 0);
            ASSERT_EQ(::chmod(db.c_str(), c.db_before), 0);
            ASSERT_EQ(::chmod(journal.c_str(), c.db_before), 0);
        }
        auto r = start_in(xdg);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(mode_of(db.parent_path()), 0700u);
        EXPECT_EQ(mode_of(db), 0600u);
        EXPECT_EQ(mode_of(db.parent_path() / std::string(bulk::kRunLockFileName)), 0600u);
        // A journal exists only in the cases that made one, so only those check it.
        if (c.dir_before != 0) EXPECT_EQ(mode_of(journal), 0600u);
        // Parents made on the way keep the usual mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // umask can only be read by setting it, so it is set to 0 and restored right away. The
        // parents the app made must get 0777 minus the umask; for example, a umask of 022 gives
        // 0755.
        EXPECT_EQ(mode_of(xdg), 0777u & ~mask);
    }
}

// Both a relative and an empty XDG_DATA_HOME make the app fall back to HOME/.local/share, both for
// the file it creates and for the path it logs.
TEST(StartUp, RelativeOrEmptyXdgDataHomeIsIgnored) {
    for (const char* value : {"relative/dir", ""}) {
        SCOPED_TRACE(value);
        ScratchDir home;
        auto r = start({{"XDG_DATA_HOME", value}, {"HOME", home.path().string()}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::exists(db_file(home.path() / ".local" / "share")));
        // ".local/share" as one component builds the same path string as the two separate
        // components used above.
        EXPECT_TRUE(has_line(records_of(r.out), "path=\"" + db_file(home.path() / ".local/share").string() + "\""));
    }
}

// Two ways the data directory cannot be made. In the first, a regular file already stands at the
// data directory's own name, giving errno 17. In the second, XDG_DATA_HOME itself names a regular
// file, so nothing can be created beneath it, giving errno 20. Either way the start exits with 101
// and the OS text in stderr.
TEST(StartUp, UnusableDataDirectoryEndsWithStatus101) {
    struct Case {
        std::string name;
        fs::path regular_file;  // relative to the scratch dir, made a regular file
        std::string os_text;
    };
    const Case cases[] = {
        {"data dir is a file", "hu.palvoria.adminapp", "File exists (os error 17)"},
        {"a parent is a file", "", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        fs::path xdg = scratch.path();
        // An empty regular_file selects the case where XDG_DATA_HOME points at the file itself.
        if (c.regular_file.empty()) {
            std::ofstream(scratch.path() / "file") << "x";
            xdg = scratch.path() / "file";
        } else {
            std::ofstream(scratch.path() / c.regular_file) << "x";
        }
        auto r = start_in(xdg);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_NE(r.err.find("az alkalmazás adatkönyvtára nem érhető el: " + c.os_text), std::string::npos) << r.err;
        // The failure comes after the first log line and before any migration line.
        EXPECT_EQ(records_of(r.out), std::vector<std::string>{" INFO palvoria_admin_lib: Palvoria Admin v1.2.0 indul"});
    }
}

// Once the stored checksum of V2 has been altered, the next start stops with status 101 and an
// error naming V2. It never logs the line that carries path=.
TEST(StartUp, TamperedHistoryEndsWithStatus101) {
    ScratchDir scratch;
    ASSERT_EQ(start_in(scratch.path()).exit_code, 0);
    {
        auto db = open_db(db_file(scratch.path()));
        ASSERT_TRUE(db.execute("UPDATE refinery_schema_history SET checksum = '1' WHERE version = 2").ok());
    }
    auto r = start_in(scratch.path());
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("migrációs hiba: applied migration V2__profile_dashboard is different than filesystem one "
                         "V2__profile_dashboard"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(has_line(records_of(r.out), "adatbázis megnyitva"));
}

// Resolution order as the table shows it: an absolute XDG value wins. A relative, empty or null
// one falls back to HOME/.local/share. An empty or null HOME falls back to the passwd home. When
// nothing usable remains, the result is nullopt.
TEST(DataDir, Resolution) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* passwd_home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/pw", "/data/hu.palvoria.adminapp"},
        {"rel", "/home/u", "/pw", "/home/u/.local/share/hu.palvoria.adminapp"},
        {"", "/home/u", "/pw", "/home/u/.local/share/hu.palvoria.adminapp"},
        {nullptr, "/home/u", "/pw", "/home/u/.local/share/hu.palvoria.adminapp"},
        {nullptr, "", "/pw", "/pw/.local/share/hu.palvoria.adminapp"},
        {nullptr, nullptr, "/pw", "/pw/.local/share/hu.palvoria.adminapp"},
        {"rel", nullptr, nullptr, std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = resolve_data_dir(c.xdg, c.home, c.passwd_home);
        // Turns the resolved path into an optional string so that the "no directory" case compares
        // with nullopt.
        EXPECT_EQ(got ? std::optional(got->string()) : std::nullopt, c.expected);
    }
}

// Calls setup_app in the test process; setenv with overwrite 1 replaces any inherited
// XDG_DATA_HOME for the rest of this process.
TEST(SetupApp, BuildsTheSharedStateWithEmptySessions) {
    ScratchDir scratch;
    ASSERT_EQ(::setenv("XDG_DATA_HOME", scratch.path().c_str(), 1), 0);
    auto state = setup_app();
    ASSERT_TRUE(state.ok()) << error_message(state.error());
    // state holds a pointer to the shared state, hence the double dereference.
    const auto& s = **state;
    ASSERT_TRUE(s.db && s.secrets && s.server_session && s.nas_session && s.bulk_gate);
    // The secret store must be a SecretServiceStore.
    EXPECT_NE(dynamic_cast<SecretServiceStore*>(s.secrets.get()), nullptr);
    EXPECT_FALSE(s.server_session->value.has_value());
    EXPECT_FALSE(s.nas_session->value.has_value());
    // try_lock succeeding shows the gate starts unlocked; unlocking right away leaves it as
    // setup_app made it.
    ASSERT_TRUE(s.bulk_gate->try_lock());
    s.bulk_gate->unlock();
    auto guard = s.db->lock_or_error();
    ASSERT_TRUE(guard.ok());
    auto count = (*guard)->prepare("SELECT count(*) FROM refinery_schema_history");
    ASSERT_TRUE(count.ok() && count->step().value());
    // Six history rows match the six migrations applied at first start.
    EXPECT_EQ(count->get_int64(0), 6);
    EXPECT_EQ(mode_of(scratch.path() / "hu.palvoria.adminapp" / "bulk-run.lock"), 0600u);
}

}  // namespace
}  // namespace palvoria
