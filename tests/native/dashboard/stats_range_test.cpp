// set_profile_stats_range: the chosen statistics range kept on the active
// profile's row, in a real SQLite file that outlives the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/database.h"
#include "db/migrate.h"
#include "harness.h"
#include "support/app_state_fixture.h"

namespace palvoria {
namespace {

using dashboard_test::Answer;
using dashboard_test::connect;
using dashboard_test::FakeSeafile;

// Only the required columns are given, so `stats_range_days` takes its column default. `base_url`
// is built from `name` so two profiles never clash on it.
void insert_profile(testing::TestAppState& t, const Uuid& id, const std::string& name) {
    t.exec("INSERT INTO profiles (id, name, base_url, username, created_at) VALUES (?1, ?2, ?3, 'admin', "
           "'2026-01-01T00:00:00+00:00')",
           {id.to_string(), name, "https://" + name + ".example/"});
}

// The cast to TEXT lets a stored integer be compared with `std::to_string` output and with "30".
std::optional<std::string> stored_range(testing::TestAppState& t, const Uuid& id) {
    return t.query_text("SELECT CAST(stats_range_days AS TEXT) FROM profiles WHERE id = ?1", {id.to_string()});
}

// The session's profile id picks the row to update. Values such as 0 and 1000 are stored as given,
// the other profile keeps its default of 30, and the command returns JSON null without contacting
// the server.
TEST(SetProfileStatsRange, UpdatesOnlyTheActiveProfileAndStoresAnyValueUnchanged) {
    FakeSeafile f;
    testing::TestAppState t;
    const Uuid active = Uuid::random_v4();
    const Uuid other = Uuid::random_v4();
    insert_profile(t, active, "main");
    insert_profile(t, other, "second");
    connect(t.app(), f, active);

    for (std::uint32_t days : {90u, 0u, 1000u, 7u}) {
        Answer a = RUN_CMD(t.app(), set_profile_stats_range, Json{{"days", days}});
        ASSERT_TRUE(a.value) << a.code();
        EXPECT_EQ(*a.value, nullptr);
        EXPECT_EQ(stored_range(t, active), std::to_string(days));
        EXPECT_EQ(stored_range(t, other), "30");
    }
    EXPECT_EQ(f.request_count(), 0u);
}

// The session is checked before the database, then the profile row. A missing row yields
// `profileNotFound` with the profile id as its detail. Negative or quoted days are argument
// errors.
TEST(SetProfileStatsRange, FailsWithoutASessionOrAProfileRow) {
    FakeSeafile f;
    testing::TestAppState t;
    EXPECT_EQ(RUN_CMD(t.app(), set_profile_stats_range, Json{{"days", 7}}).code(), "notConnectedToServer");

    const Uuid gone = Uuid::random_v4();
    connect(t.app(), f, gone);
    Answer a = RUN_CMD(t.app(), set_profile_stats_range, Json{{"days", 7}});
    EXPECT_EQ(a.code(), "profileNotFound");
    EXPECT_EQ(a.detail(), gone.to_string());

    EXPECT_TRUE(RUN_CMD(t.app(), set_profile_stats_range, Json{{"days", -7}}).args_error);
    EXPECT_TRUE(RUN_CMD(t.app(), set_profile_stats_range, Json{{"days", "7"}}).args_error);
}

// The trigger aborts any update of `stats_range_days`, so the command must report `databaseError`
// and the stored value must stay at its default.
TEST(SetProfileStatsRange, ARefusedWriteIsADatabaseError) {
    FakeSeafile f;
    testing::TestAppState t;
    const Uuid id = Uuid::random_v4();
    insert_profile(t, id, "main");
    connect(t.app(), f, id);
    t.exec("CREATE TRIGGER refuse_range BEFORE UPDATE OF stats_range_days ON profiles "
           "BEGIN SELECT RAISE(ABORT, 'read-only for the test'); END");
    EXPECT_EQ(RUN_CMD(t.app(), set_profile_stats_range, Json{{"days", 90}}).code(), "databaseError");
    EXPECT_EQ(stored_range(t, id), "30");
}

// The chosen range is what list_profiles reports after the program has
// closed its database and opened it again.
TEST(SetProfileStatsRange, TheRangeSurvivesARestart) {
    // A random directory name keeps parallel or repeated runs from sharing a database file.
    const auto dir = std::filesystem::temp_directory_path() / ("palvoria-range-" + Uuid::random_v4().to_string());
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "palvoria-admin.db").string();
    const Uuid id = Uuid::random_v4();
    FakeSeafile f;

    // Each call runs `migrate_db` on the same file with a new session slot, like a new program
    // start against the existing data.
    auto open_state = [&] {
        auto db = migrate_db(path);
        EXPECT_TRUE(db.ok());
        auto state = std::make_shared<AppState>();
        state->db = std::make_shared<PoisonableMutex<Database>>(std::move(db).value());
        state->server_session = std::make_shared<SessionSlot<ServerSession>>();
        return state;
    };
    // `list_profiles` is expected to return one profile, whose `statsRangeDays` is the value
    // checked.
    auto listed_range = [&](AppState& state) {
        Answer a = RUN_CMD(state, list_profiles, Json::object());
        EXPECT_EQ(a.json().size(), 1u);
        return a.json()[0]["statsRangeDays"];
    };

    {
        // This state is only used to insert the row. It is dropped at the end of the block, so the
        // next `open_state()` reopens the file as a restart would.
        auto state = open_state();
        auto db = state->db->lock_or_error();
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE((*db.value())
                        .execute("INSERT INTO profiles (id, name, base_url, username, created_at) VALUES "
                                 "(?1, 'main', 'https://main.example/', 'admin', '2026-01-01T00:00:00+00:00')",
                                 {id.to_string()})
                        .ok());
    }
    {
        auto state = open_state();
        // Before any change, the listed range is the column default of 30.
        EXPECT_EQ(listed_range(*state), 30);
        connect(*state, f, id);
        ASSERT_TRUE(RUN_CMD(*state, set_profile_stats_range, Json{{"days", 90}}).value);
    }
    {
        auto state = open_state();
        // This third open must read back the 90 written by the previous state.
        EXPECT_EQ(listed_range(*state), 90);
    }
    // The `error_code` overload keeps a failed cleanup from throwing after the assertions have
    // run.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace palvoria
