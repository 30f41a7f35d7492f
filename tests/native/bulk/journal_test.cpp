// The run journal on a real SQLite file, and the two run log commands.
#include <gtest/gtest.h>

#include <limits>

#include "bulk/journal.h"
#include "bulk/run_lock.h"
#include "harness.h"

namespace palvoria::bulk_test {
namespace {

using namespace palvoria::bulk;

// Timestamps here are seconds and nanoseconds since the epoch; at(12) is stored and listed as
// twelve seconds past it.
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) { return Timestamp{seconds, nanos}; }

struct Journal : ::testing::Test {
    Harness h;

    Database& db() { return *db_guard(); }
    // The guard holds the database lock until it is destroyed, so tests keep guards in inner
    // blocks and let them go before calling handlers or h.scalar.
    PoisonableMutex<Database>::Guard db_guard() {
        auto g = h.t.app().db->lock_or_error();
        EXPECT_TRUE(g.ok());
        return std::move(g).value();
    }
    std::int64_t insert(const BulkPlan& plan, std::string_view profile, Timestamp started) {
        auto guard = db_guard();
        auto id = insert_bulk_run(*guard, profile, plan, started);
        // A failed insert is reported and yields -1, so the test's later checks fail visibly
        // rather than crash.
        EXPECT_TRUE(id.ok()) << (id.ok() ? "" : error_message(id.error()));
        return id.ok() ? id.value() : -1;
    }
    std::string db_path() { return db_guard()->path(); }
    // Page arguments are Json so cases can send zero or the largest unsigned 32-bit number.
    Json list_runs(Json page, Json per_page) {
        auto r = h.call(cmd_list_bulk_runs, {{"page", page}, {"perPage", per_page}});
        EXPECT_TRUE(r.value) << r.describe();
        return r.value.value_or(Json());
    }
    Json list_steps(std::int64_t run_id) {
        auto r = h.call(cmd_list_bulk_run_steps, {{"runId", run_id}});
        EXPECT_TRUE(r.value) << r.describe();
        return r.value.value_or(Json());
    }
};

TEST_F(Journal, ARunAndAllItsStepsAreWrittenPendingInOneGo) {
    auto plan = plan_of({RemoveFromGroup{7, "Staff"}, Deactivate{}});
    // The new run is expected running with finished_at NULL, its start time as text with
    // milliseconds, and every step pending in plan order from seq 0.
    const std::int64_t id = insert(plan, h.profile.to_string(), at(1700000000, 250000000));
    EXPECT_EQ(h.scalar("SELECT profile_id || '|' || kind || '|' || target_email || '|' || target_label || '|' || "
                       "started_at || '|' || status || '|' || coalesce(finished_at, 'NULL') FROM bulk_runs WHERE id = ?1",
                       {id}),
              h.profile.to_string() + "|offboarding|leaver@example.org|Leaving User|2023-11-14T22:13:20.250+00:00|"
                                      "running|NULL");
    // step_data stores each step's full JSON form, kind included, next to a separate step_kind
    // column.
    EXPECT_EQ(h.scalar("SELECT group_concat(seq || ':' || step_kind || ':' || step_data || ':' || status, ' ') FROM "
                       "(SELECT * FROM bulk_steps WHERE run_id = ?1 ORDER BY seq)",
                       {id}),
              R"(0:removeFromGroup:{"kind":"removeFromGroup","groupId":7,"groupName":"Staff"}:pending )"
              R"(1:deactivate:{"kind":"deactivate"}:pending)");

    // An empty plan is a run without steps.
    const std::int64_t empty = insert(plan_of({}), h.profile.to_string(), at(1700000001));
    EXPECT_EQ(h.scalar("SELECT count(*) FROM bulk_steps WHERE run_id = ?1", {empty}), "0");
    EXPECT_EQ(h.rows("bulk_runs"), "2");
}

// The trigger refuses only the second step, after the run row and first step were written; finding
// both tables empty shows the inserts are undone together.
TEST_F(Journal, AFailedStepInsertLeavesNothingBehind) {
    h.t.exec("CREATE TRIGGER fail_seq_1 BEFORE INSERT ON bulk_steps WHEN NEW.seq = 1 "
             "BEGIN SELECT RAISE(ABORT, 'seq 1 refused'); END");
    auto guard = db_guard();
    auto id = insert_bulk_run(*guard, "p", plan_of({Deactivate{}, Deactivate{}}), at(1));
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(error_code(id.error()), "databaseError");
    EXPECT_NE(error_message(id.error()).find("seq 1 refused"), std::string::npos);
    // The connection is usable again and holds nothing of the run.
    auto none = guard->prepare("SELECT (SELECT count(*) FROM bulk_runs) || ',' || (SELECT count(*) FROM bulk_steps)");
    ASSERT_TRUE(none.ok());
    ASSERT_TRUE(none.value().step().value());
    EXPECT_EQ(none.value().get_text(0), "0,0");
}

TEST_F(Journal, OutcomesAndClosing) {
    const std::int64_t id = insert(plan_of({Deactivate{}, Deactivate{}}), "p", at(10));
    {
        auto guard = db_guard();
        ASSERT_TRUE(update_bulk_step(*guard, id, 0, std::nullopt).ok());
        // A CommandError without detail is stored as JSON with detail null, as checked below.
        CommandError e{"userNotFound", "nincs ilyen felhasználó", std::nullopt};
        ASSERT_TRUE(update_bulk_step(*guard, id, 1, e).ok());

        // No run 7 exists here; updating a missing step is an internalError naming both run_id and
        // seq.
        auto missing_step = update_bulk_step(*guard, 7, 3, std::nullopt);
        ASSERT_FALSE(missing_step.ok());
        EXPECT_EQ(error_code(missing_step.error()), "internalError");
        EXPECT_EQ(error_message(missing_step.error()), "nincs ilyen bulk-lépés: run_id=7, seq=3");

        auto missing_run = finish_bulk_run(*guard, 7, kRunCompleted, at(11));
        ASSERT_FALSE(missing_run.ok());
        EXPECT_EQ(error_message(missing_run.error()), "nincs ilyen bulk-futás: id=7");

        // finish_bulk_run sets status and finished_at together.
        ASSERT_TRUE(finish_bulk_run(*guard, id, kRunCompletedWithFailures, at(12)).ok());
    }
    EXPECT_EQ(h.step_statuses(id), "done,failed");
    EXPECT_EQ(h.scalar("SELECT error FROM bulk_steps WHERE run_id = ?1 AND seq = 1", {id}),
              R"({"code":"userNotFound","message":"nincs ilyen felhasználó","detail":null})");
    EXPECT_EQ(h.scalar("SELECT status || ' ' || finished_at FROM bulk_runs WHERE id = ?1", {id}),
              "completedWithFailures 1970-01-01T00:00:12+00:00");
}

TEST_F(Journal, ARunMarkedInterruptedIsNeverClosedAfterwards) {
    const std::int64_t id = insert(plan_of({Deactivate{}}), "p", at(10));
    // Simulates what a log read does to a running run when nobody holds the run lock.
    h.t.exec("UPDATE bulk_runs SET status = 'interrupted' WHERE status = 'running'");
    auto guard = db_guard();
    // Closing a run that is no longer running is refused, and the error names its interrupted
    // status.
    auto closed = finish_bulk_run(*guard, id, kRunCompleted, at(11));
    ASSERT_FALSE(closed.ok());
    EXPECT_NE(error_message(closed.error()).find("interrupted"), std::string::npos);
    {
        // Moving the guard into an inner block releases the database lock before h.scalar reads.
        auto released = std::move(guard);
    }
    EXPECT_EQ(h.scalar("SELECT status || ' ' || coalesce(finished_at, 'NULL') FROM bulk_runs"), "interrupted NULL");
}

TEST_F(Journal, RunPagesAreNewestFirstPerProfile) {
    const std::string mine = h.profile.to_string();
    // Two runs at the same start time: the higher id comes first.
    const std::int64_t a = insert(plan_of({Deactivate{}}), mine, at(100));
    const std::int64_t b = insert(plan_of({}), mine, at(300));
    // b and c share a start time; c was inserted later, so its higher id puts it first.
    const std::int64_t c = insert(plan_of({Deactivate{}, Deactivate{}}), mine, at(300));
    // A run under another profile counts neither in totalCount nor on any page.
    insert(plan_of({Deactivate{}}), Uuid::random_v4().to_string(), at(400));  // another profile's
    {
        auto guard = db_guard();
        ASSERT_TRUE(update_bulk_step(*guard, c, 1, CommandError{"x", "y", std::nullopt}).ok());
        ASSERT_TRUE(finish_bulk_run(*guard, b, kRunCompleted, at(301)).ok());
    }

    auto ids = [](const Json& reply) {
        std::vector<std::int64_t> out;
        for (const auto& r : reply["runs"]) out.push_back(r["id"].get<std::int64_t>());
        return out;
    };
    // c is still running: its run holds the run lock meanwhile.
    RunLock live;
    // Taking the lock at the database's run-lock path keeps c listed as running; without a holder,
    // listing would mark it interrupted, as the next test shows.
    ASSERT_TRUE(live.take(*run_lock_path(db_path())).value());
    Json first = list_runs(1, 2);
    // totalCount counts all three of this profile's runs, not just the page shown.
    EXPECT_EQ(first["totalCount"], 3);
    EXPECT_EQ(ids(first), (std::vector<std::int64_t>{c, b}));
    // stepTotal counts c's two steps and stepFailed its one failed update; finishedAt stays null
    // while running.
    EXPECT_EQ(first["runs"][0].dump(),
              Json({{"id", c}, {"kind", "offboarding"}, {"targetEmail", kLeaver}, {"targetLabel", "Leaving User"},
                    {"startedAt", "1970-01-01T00:05:00+00:00"}, {"finishedAt", nullptr}, {"status", "running"},
                    {"stepTotal", 2}, {"stepFailed", 1}})
                  .dump());
    EXPECT_EQ(first["runs"][1]["finishedAt"], "1970-01-01T00:05:01+00:00");

    struct Case {
        Json page;
        Json per_page;
        std::vector<std::int64_t> expected;
    };
    // Beyond the last page, or with perPage 0, the page is empty; the largest page number yields
    // an empty page, and the largest perPage returns all three runs.
    const Case cases[] = {
        {0, 2, {c, b}},  // page 0 reads as page 1
        {2, 2, {a}},
        {3, 2, {}},
        {1, 0, {}},
        {std::numeric_limits<std::uint32_t>::max(), 10, {}},
        {1, std::numeric_limits<std::uint32_t>::max(), {c, b, a}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.page.dump() + "/" + k.per_page.dump());
        Json reply = list_runs(k.page, k.per_page);
        EXPECT_EQ(ids(reply), k.expected);
        EXPECT_EQ(reply["totalCount"], 3);
    }
    // page_offset skips (page - 1) × per_page rows, treating page 0 like page 1 and stopping at
    // the uint32 maximum: page 3 with 10 per page skips 20.
    EXPECT_EQ(page_offset(std::numeric_limits<std::uint32_t>::max(), 10), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(page_offset(0, 10), 0u);
    EXPECT_EQ(page_offset(3, 10), 20u);
}

TEST_F(Journal, RunsLeftRunningAreClosedWhenTheLogIsReadAndNobodyHoldsTheRunLock) {
    const std::string mine = h.profile.to_string();
    const std::int64_t a = insert(plan_of({Deactivate{}, Deactivate{}}), mine, at(100));
    const std::int64_t b = insert(plan_of({Deactivate{}}), Uuid::random_v4().to_string(), at(200));
    const std::int64_t c = insert(plan_of({}), mine, at(300));
    {
        auto guard = db_guard();
        ASSERT_TRUE(update_bulk_step(*guard, a, 0, std::nullopt).ok());
        ASSERT_TRUE(finish_bulk_run(*guard, c, kRunCompleted, at(301)).ok());
    }
    auto statuses = [&] {
        return h.scalar("SELECT group_concat(status || ':' || coalesce(finished_at, 'NULL'), ',') "
                        "FROM (SELECT status, finished_at FROM bulk_runs ORDER BY id)");
    };
    {
        RunLock live;
        // While the lock is held, reading runs and steps leaves running runs alone and
        // close_abandoned_runs closes none.
        ASSERT_TRUE(live.take(*run_lock_path(db_path())).value());
        EXPECT_EQ(list_runs(1, 10)["runs"][1]["status"], "running");
        EXPECT_EQ(list_steps(a).size(), 2u);
        auto guard = db_guard();
        auto closed = close_abandoned_runs(*guard);
        ASSERT_TRUE(closed.ok());
        EXPECT_EQ(closed.value(), 0);
    }
    // Ordered by id: a, b (another profile's), then c, which was closed normally.
    EXPECT_EQ(statuses(), "running:NULL,running:NULL,completed:1970-01-01T00:05:01+00:00");

    // The lock let go (its holder ended): reading the steps closes every such
    // run, of any profile; their steps stay as they were.
    EXPECT_EQ(list_steps(a)[1]["status"], "pending");
    EXPECT_EQ(statuses(), "interrupted:NULL,interrupted:NULL,completed:1970-01-01T00:05:01+00:00");
    EXPECT_EQ(h.step_statuses(a), "done,pending");
    (void)b;
    // A second call finds nothing left running and closes none.
    auto guard = db_guard();
    auto again = close_abandoned_runs(*guard);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), 0);
}

// settled_step_text gives the stored form of a settled step: a revokeLink keeps only a prefix of
// its token followed by an ellipsis, and other steps give nullopt. Here a 20-character token keeps
// 4, a 7-character one keeps 2, a 2-character one keeps none, and seven two-byte characters keep
// two whole characters; each stored text still parses as a step.
TEST(SettledStep, ARevokedLinkKeepsOnlyTheStartOfItsToken) {
    struct Case {
        BulkStep step;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {RevokeLink{"share", "f3a9c2b7d1e04a5b8c6d", "report.pdf"},
         R"({"kind":"revokeLink","linkKind":"share","token":"f3a9…","name":"report.pdf"})"},
        {RevokeLink{"upload", "abcdefg", ""}, R"({"kind":"revokeLink","linkKind":"upload","token":"ab…","name":""})"},
        {RevokeLink{"share", "ab", "n"}, R"({"kind":"revokeLink","linkKind":"share","token":"…","name":"n"})"},
        // Cut between characters, never inside one.
        {RevokeLink{"share", "ééééééé", "n"}, R"({"kind":"revokeLink","linkKind":"share","token":"éé…","name":"n"})"},
        {RemoveFromGroup{7, "Staff"}, std::nullopt},
        {Deactivate{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(step_text(c.step));
        EXPECT_EQ(settled_step_text(c.step), c.stored);
        if (c.stored) EXPECT_TRUE(parse_bulk_step(*c.stored).ok());
    }
}

TEST_F(Journal, StepsReadBackWithDamagedTextsShownAsSuch) {
    const std::int64_t id = insert(plan_of({RemoveFromGroup{7, "Staff"}, Deactivate{}, Deactivate{}}),
                                   h.profile.to_string(), at(10));
    {
        auto guard = db_guard();
        ASSERT_TRUE(update_bulk_step(*guard, id, 0, CommandError{"groupNotFound", "nincs ilyen csoport", "7"}).ok());
    }
    // Row 1 gets unparsable step_data and a non-JSON error; row 2 gets an unknown step_kind.
    h.t.exec("UPDATE bulk_steps SET step_data = 'not a step', error = 'plain text' WHERE run_id = ?1 AND seq = 1", {id});
    h.t.exec("UPDATE bulk_steps SET step_kind = 'somethingNew' WHERE run_id = ?1 AND seq = 2", {id});

    Json steps = list_steps(id);
    // Unparsable step_data shows step null while kind still comes from step_kind; a non-JSON error
    // becomes an internalError carrying the raw text as message and detail; an unknown step_kind
    // is shown as stored while step still parses from step_data.
    EXPECT_EQ(steps.dump(),
              Json::array(
                  {Json({{"seq", 0},
                         {"step", {{"kind", "removeFromGroup"}, {"groupId", 7}, {"groupName", "Staff"}}},
                         {"kind", "removeFromGroup"},
                         {"status", "failed"},
                         {"error", {{"code", "groupNotFound"}, {"message", "nincs ilyen csoport"}, {"detail", "7"}}}}),
                   Json({{"seq", 1},
                         {"step", nullptr},
                         {"kind", "deactivate"},
                         {"status", "pending"},
                         {"error", {{"code", "internalError"}, {"message", "plain text"}, {"detail", "plain text"}}}}),
                   Json({{"seq", 2},
                         {"step", {{"kind", "deactivate"}}},
                         {"kind", "somethingNew"},
                         {"status", "pending"},
                         {"error", nullptr}})})
                  .dump());

    // Another profile's run and an unknown run read as nothing.
    EXPECT_EQ(list_steps(id + 100), Json::array());
    // Under another profile this run is hidden: its steps read as an empty array and the run list
    // counts zero.
    h.connect(Uuid::random_v4());
    EXPECT_EQ(list_steps(id), Json::array());
    EXPECT_EQ(list_runs(1, 10)["totalCount"], 0);
}

TEST_F(Journal, AWrongStorageClassIsADatabaseError) {
    // TEXT columns turn numbers into text, so damage shows as a blob (or text in an INTEGER column).
    struct Case {
        const char* update;
        bool steps;  // read by list_bulk_run_steps, else by list_bulk_runs
        const char* column;
    };
    const Case cases[] = {
        {"UPDATE bulk_steps SET step_data = X'41'", true, "step_data"},
        {"UPDATE bulk_steps SET error = X'41'", true, "error"},
        {"UPDATE bulk_steps SET seq = 'zero'", true, "seq"},
        {"UPDATE bulk_runs SET target_label = X'41'", false, "target_label"},
        {"UPDATE bulk_runs SET finished_at = X'41'", false, "finished_at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.update);
        const std::int64_t id = insert(plan_of({Deactivate{}}), h.profile.to_string(), at(10));
        // Each case damages only the fresh run's rows, and the databaseError message must name the
        // damaged column.
        h.t.exec(std::string(c.update) + " WHERE " + (c.steps ? "run_id" : "id") + " = ?1", {id});
        auto r = c.steps ? h.call(cmd_list_bulk_run_steps, {{"runId", id}})
                         : h.call(cmd_list_bulk_runs, {{"page", 1}, {"perPage", 10}});
        EXPECT_EQ(r.code(), "databaseError") << r.describe();
        if (r.error) {
            EXPECT_NE(r.error->message.find(c.column), std::string::npos) << r.error->message;
        }
        // Both tables are emptied so each case starts from a single run.
        h.t.exec("DELETE FROM bulk_steps");
        h.t.exec("DELETE FROM bulk_runs");
    }
}

TEST_F(Journal, LogCommandsNeedASessionAndStrictArguments) {
    h.disconnect();
    EXPECT_EQ(h.call(cmd_list_bulk_runs, {{"page", 1}, {"perPage", 10}}).code(), "notConnectedToServer");
    EXPECT_EQ(h.call(cmd_list_bulk_run_steps, {{"runId", 1}}).code(), "notConnectedToServer");
    // Refused as argument errors: a fractional page, a negative page, a missing perPage, and a
    // perPage one past the uint32 range.
    for (const Json& args : {Json({{"page", 1.5}, {"perPage", 10}}), Json({{"page", -1}, {"perPage", 10}}),
                             Json({{"page", 1}}), Json({{"page", 1}, {"perPage", 4294967296}})}) {
        SCOPED_TRACE(args.dump());
        EXPECT_TRUE(h.call(cmd_list_bulk_runs, args).args_error);
    }
    // A runId one past the int64 maximum, or given as a string, is an argument error.
    EXPECT_TRUE(h.call(cmd_list_bulk_run_steps, {{"runId", 9223372036854775808ull}}).args_error);
    EXPECT_TRUE(h.call(cmd_list_bulk_run_steps, {{"runId", "1"}}).args_error);
}

}  // namespace
}  // namespace palvoria::bulk_test
