// Runs in another process on the same data directory: killed half-way, and
// holding the run lock while this process tries a run of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "db/database.h"
#include "harness.h"
#include "core/identity.h"
#include "setup.h"
#include "support/child_process.h"
#include "support/driver.h"

namespace palvoria::bulk_test {
namespace {

using namespace palvoria::bulk;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The path is built from the build-directory macro, so the tests run the driver binary built with
// them.
std::string bulk_driver() { return std::string(PALVORIA_BINARY_DIR) + "/palvoria-bulk-driver"; }

// Each test has its own scratch data directory, fake server, model and profile id. The child
// processes reach them through env().
struct OtherProcess : ::testing::Test {
    test::ScratchDir scratch;
    FakeSeafile fake;
    std::shared_ptr<BulkModel> model = std::make_shared<BulkModel>();
    Uuid profile = Uuid::random_v4();
    // The gate is shared with the held reply registered in SetUp, and the child's second step
    // waits on it.
    std::shared_ptr<testing::Gate> gate = std::make_shared<testing::Gate>();

    // The leaver is active and a member of groups 7 and 8. The plan removes both memberships and
    // then deactivates. Only the removal from 8 is held, so a run stalls after exactly one
    // finished step.
    void SetUp() override {
        testing::serve_bulk_model(fake, model);
        model->active[kLeaver] = true;
        model->groups.push_back({7, "Staff", {{kLeaver, "Member"}}, {}});
        model->groups.push_back({8, "Sales", {{kLeaver, "Member"}}, {}});
        // The second step waits until the test opens the gate.
        FakeReply held = FakeReply::json(200, {{"success", true}});
        held.hold = gate;
        fake.on("DELETE", "api/v2.1/admin/groups/8/members/leaver%40example.org/", held);
        // The child trusts the fake server through this certificate file, whose path is passed as
        // PALVORIA_TEST_CA.
        std::ofstream(scratch.path() / "ca.pem") << fake.ca_pem();
        std::ofstream(scratch.path() / "plan.json")
            << to_json(plan_of({RemoveFromGroup{7, "Staff"}, RemoveFromGroup{8, "Sales"}, Deactivate{}})).dump();
    }
    // Opening the gate here releases a held reply however the test ended.
    void TearDown() override { gate->open(); }

    // XDG_DATA_HOME points the child at the scratch directory, so the child and db_path() use the
    // same database file.
    test::EnvChanges env() const {
        return {{"XDG_DATA_HOME", scratch.path().string()},
                {"NO_COLOR", "1"},
                {"PALVORIA_TEST_SERVER", fake.base_url()},
                {"PALVORIA_TEST_CA", (scratch.path() / "ca.pem").string()},
                {"PALVORIA_TEST_PROFILE", profile.to_string()}};
    }
    // This is the database under the scratch data directory: the app identifier folder, then the
    // database file name.
    fs::path db_path() const {
        return scratch.path() / std::string(kAppIdentifier) / std::string(kDatabaseFileName);
    }
    // It returns once the child has printed "ready" and the fake has seen two requests: the first
    // removal and the held second one. The poll stops after 3000 × 10 ms, that is 30 s, and then
    // the count check fails.
    std::unique_ptr<test::RunningChild> start_run() {
        auto child = std::make_unique<test::RunningChild>(
            std::vector<std::string>{bulk_driver(), "execute", (scratch.path() / "plan.json").string()}, env());
        EXPECT_TRUE(child->wait_for_stderr_line("ready"));
        // Until the held second step has reached the server.
        for (int i = 0; i < 3000 && fake.request_count() < 2; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(fake.request_count(), 2u);
        return child;
    }
    std::string scalar(std::string_view sql) {
        auto db = Database::open(db_path().string());
        EXPECT_TRUE(db.ok());
        auto stmt = db.value().prepare(sql);
        EXPECT_TRUE(stmt.ok());
        auto row = stmt.value().step();
        if (!row.ok() || !row.value()) return "<none>";
        return stmt.value().get_optional_text(0).value_or("<null>");
    }
};

// The kill leaves the run "running" with no finish time. The next driver start turns it
// "interrupted" but still leaves finished_at NULL. The steps stay done, pending, pending, because
// the held step never got its reply.
TEST_F(OtherProcess, ARunKilledHalfWayReadsInterruptedAtTheNextStart) {
    auto child = start_run();
    child.reset();  // SIGKILL while the second step waits for its reply

    EXPECT_EQ(scalar("SELECT status || ' ' || coalesce(finished_at, 'NULL') FROM bulk_runs"), "running NULL");
    auto next = test::run_child({bulk_driver(), "start"}, env());
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(scalar("SELECT status || ' ' || coalesce(finished_at, 'NULL') FROM bulk_runs"), "interrupted NULL");
    EXPECT_EQ(scalar("SELECT group_concat(status, ',') FROM (SELECT status FROM bulk_steps ORDER BY seq)"),
              "done,pending,pending");

    // The run log of that profile says the same.
    auto state = testing::bulk_state_on(db_path(), fake, profile);
    std::optional<Json> args = Json{{"runId", 1}};
    Args reader("list_bulk_run_steps", &args, nullptr);
    CommandOutcome steps = cmd_list_bulk_run_steps(*state, reader);
    ASSERT_TRUE(std::holds_alternative<Json>(steps.get()));
    const Json& list = std::get<Json>(steps.get());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["status"], "done");
    EXPECT_EQ(list[1]["status"], "pending");
    EXPECT_EQ(list[1]["error"], nullptr);
}

// Here no new start occurs. Reading the run list is what turns the run interrupted once its holder
// is dead, even while another instance stays alive.
TEST_F(OtherProcess, AKilledRunReadsInterruptedInTheLogWhileOtherInstancesLive) {
    // Another instance stays alive throughout, and so does this one.
    test::RunningChild other({test::driver_path(), "start-and-wait"}, env());
    ASSERT_TRUE(other.wait_for_stderr_line("ready"));
    auto child = start_run();
    auto state = testing::bulk_state_on(db_path(), fake, profile);
    // On a command error it records a failure and returns "<error>" instead of indexing into a
    // non-Json outcome.
    auto run_status = [&] {
        std::optional<Json> args = Json{{"page", 1}, {"perPage", 10}};
        Args reader("list_bulk_runs", &args, nullptr);
        CommandOutcome runs = cmd_list_bulk_runs(*state, reader);
        EXPECT_TRUE(std::holds_alternative<Json>(runs.get()));
        if (!std::holds_alternative<Json>(runs.get())) return std::string("<error>");
        return std::get<Json>(runs.get())["runs"][0]["status"].get<std::string>();
    };
    // Its holder alive, the run is left running whoever reads the log.
    EXPECT_EQ(run_status(), "running");

    child.reset();  // SIGKILL while the second step waits for its reply
    // The same read right after the kill reports interrupted, so the status depends on the dead
    // holder and not on the live instances.
    EXPECT_EQ(run_status(), "interrupted");
    EXPECT_EQ(scalar("SELECT status || ' ' || coalesce(finished_at, 'NULL') FROM bulk_runs"), "interrupted NULL");
    EXPECT_EQ(scalar("SELECT group_concat(status, ',') FROM (SELECT status FROM bulk_steps ORDER BY seq)"),
              "done,pending,pending");
    // The other instance ran through the whole test and exits cleanly.
    EXPECT_EQ(other.finish().exit_code, 0);
}

// While the child holds the run, executing a plan here is refused with bulkAlreadyRunning and adds
// no run row. After the child completes, the same call is accepted, and both runs end completed.
TEST_F(OtherProcess, ARunInAnotherProcessRefusesOneHere) {
    auto child = start_run();
    auto state = testing::bulk_state_on(db_path(), fake, profile);
    auto call = [&] {
        std::optional<Json> args = Json{{"plan", to_json(plan_of({Deactivate{}}))}, {"onProgress", "__CHANNEL__:1"}};
        ChannelFactory channels;
        Args reader("execute_bulk_plan", &args, &channels);
        return cmd_execute_bulk_plan(*state, reader);
    };
    auto refused = call();
    ASSERT_TRUE(std::holds_alternative<AppError>(refused.get()));
    EXPECT_EQ(error_code(std::get<AppError>(refused.get())), "bulkAlreadyRunning");
    EXPECT_EQ(scalar("SELECT count(*) FROM bulk_runs"), "1");

    // Releasing the held reply lets the child finish its remaining steps.
    gate->open();
    auto finished = child->finish();
    ASSERT_EQ(finished.exit_code, 0) << finished.err;
    // The child prints its result as JSON on stdout.
    auto answer = Json::parse(finished.out);
    EXPECT_EQ(answer["status"], "completed") << finished.out;

    // Once the other run has ended, this process may run.
    auto allowed = call();
    ASSERT_TRUE(std::holds_alternative<Json>(allowed.get()));
    EXPECT_EQ(scalar("SELECT group_concat(status, ',') FROM (SELECT status FROM bulk_runs ORDER BY id)"),
              "completed,completed");
}

}  // namespace
}  // namespace palvoria::bulk_test
