// execute_bulk_plan against the fake server, with the journal on a real file.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <future>
#include <thread>

#include "bulk/run.h"
#include "harness.h"

namespace palvoria::bulk_test {
namespace {

using namespace palvoria::bulk;
using namespace std::chrono_literals;

// gtest builds a new fixture for each test. SetUp makes kLeaver active and a member of group 7
// (Member) and group 8 (Admin), with group 9 empty, so removals from 7 and 8 can succeed.
struct Executor : ::testing::Test {
    Harness h;

    void SetUp() override {
        h.model->active[kLeaver] = true;
        h.model->groups.push_back({7, "Staff", {{kLeaver, "Member"}}, {}});
        h.model->groups.push_back({8, "Sales", {{kLeaver, "Admin"}}, {}});
        h.model->groups.push_back({9, "Empty", {}, {}});
    }

    std::vector<RecordedRequest> requests() { return h.fake.requests(); }
    // Gives "METHOD target" for each recorded request in order, so a test can compare the exact
    // request sequence.
    std::vector<std::string> targets() {
        std::vector<std::string> out;
        for (const auto& r : h.fake.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
};

// Even with no steps a run row is journaled as completed, with its finish time and profile.
// Progress sends a phase with total 0 and then an advance of 0, and no request is made.
TEST_F(Executor, AnEmptyPlanIsACompletedRunWithoutSteps) {
    auto r = h.execute(plan_of({}));
    ASSERT_TRUE(r.value) << r.describe();
    // The run id is read back from the reply because the journal assigns it.
    const std::int64_t id = (*r.value)["runId"].get<std::int64_t>();
    EXPECT_EQ(r.value->dump(), Json({{"runId", id}, {"status", "completed"}, {"steps", Json::array()}}).dump());
    EXPECT_EQ(h.progress->texts(), (std::vector<std::string>{R"({"event":"phase","data":{"key":"bulk.executing","total":0}})",
                                                             R"({"event":"advance","data":{"done":0}})"}));
    EXPECT_EQ(h.scalar("SELECT status || ' ' || (finished_at IS NOT NULL) || ' ' || profile_id FROM bulk_runs"),
              "completed 1 " + h.profile.to_string());
    EXPECT_EQ(h.fake.request_count(), 0u);
}

TEST_F(Executor, AFailedStepIsRecordedAndTheRunGoesOn) {
    // Group 5 does not exist: 404 for the first step; the others still run.
    auto r = h.execute(plan_of({RemoveFromGroup{5, "Gone"}, RemoveFromGroup{7, "Staff"}, Deactivate{}}));
    ASSERT_TRUE(r.value) << r.describe();
    const Json& v = *r.value;
    const std::int64_t id = v["runId"].get<std::int64_t>();
    EXPECT_EQ(v["status"], "completedWithFailures");
    ASSERT_EQ(v["steps"].size(), 3u);
    EXPECT_EQ(v["steps"][0]["step"].dump(), R"({"kind":"removeFromGroup","groupId":5,"groupName":"Gone"})");
    EXPECT_EQ(v["steps"][0]["error"]["code"], "groupNotFound");
    EXPECT_EQ(v["steps"][1]["error"], nullptr);
    EXPECT_EQ(v["steps"][2].dump(), R"({"step":{"kind":"deactivate"},"error":null})");

    // The 404 is stored as a failed step with the serialized command error, and the run ends as
    // completedWithFailures, not as failed.
    EXPECT_EQ(h.step_statuses(id), "failed,done,done");
    EXPECT_EQ(h.scalar("SELECT error FROM bulk_steps WHERE run_id = ?1 AND seq = 0", {id}),
              serialize_command_error(to_command_error(AppError::GroupNotFound())));
    EXPECT_EQ(h.scalar("SELECT status FROM bulk_runs WHERE id = ?1", {id}), "completedWithFailures");

    // The address reaches the path with @ encoded as %40 and a trailing slash. Deactivation is a
    // PUT whose form body is checked next.
    EXPECT_EQ(targets(), (std::vector<std::string>{"DELETE /api/v2.1/admin/groups/5/members/leaver%40example.org/",
                                                   "DELETE /api/v2.1/admin/groups/7/members/leaver%40example.org/",
                                                   "PUT /api/v2.1/admin/users/leaver%40example.org/"}));
    EXPECT_EQ(requests().back().body, "is_active=False");
    // Reads of the model shared with the fake server take its mutex.
    std::lock_guard lock(h.model->mutex);
    EXPECT_FALSE(h.model->group(7)->members.contains(kLeaver));
    EXPECT_TRUE(h.model->group(8)->members.contains(kLeaver));
    EXPECT_FALSE(h.model->active[kLeaver]);
}

TEST_F(Executor, OnboardingAddsAndARefusedAdditionFails) {
    h.model->active["new@example.org"] = true;
    auto plan = plan_of({AddToGroup{9, "Empty"}, AddToGroup{7, "Staff"}}, "new@example.org", BulkKind::Onboarding);
    // The server answers 200 but lists the address under "failed". The step still fails, with
    // MemberAddRejected carrying that error_msg.
    h.fake.on("POST", "api/v2.1/admin/groups/7/members/",
              FakeReply::json(200, {{"success", Json::array()},
                                    {"failed", {{{"email", "new@example.org"}, {"error_msg", "Quota reached"}}}}}));
    auto r = h.execute(plan);
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ((*r.value)["steps"][0]["error"], nullptr);
    EXPECT_EQ((*r.value)["steps"][1]["error"].dump(),
              command_error_to_json(to_command_error(AppError::MemberAddRejected("Quota reached"))).dump());
    EXPECT_EQ(h.scalar("SELECT kind || ' ' || status FROM bulk_runs"), "onboarding completedWithFailures");
    EXPECT_EQ(requests()[0].body, "email=new%40example.org");
    std::lock_guard lock(h.model->mutex);
    EXPECT_TRUE(h.model->group(9)->members.contains("new@example.org"));
}

TEST_F(Executor, ATransferSendsTheStepsOwnNewOwner) {
    h.model->active["heir@example.org"] = true;
    h.model->libraries.push_back({"lib-1", "Photos", kLeaver});
    h.model->libraries.push_back({"lib-2", "Budget", kLeaver});
    // A transfer to an unknown owner is sent and then fails as transferTargetNotFound. A repo id
    // of ".." is refused as invalidUrl with no request, so only two requests are recorded.
    auto r = h.execute(plan_of({TransferLibrary{"lib-1", "Photos", "heir@example.org", true},
                                TransferLibrary{"lib-2", "Budget", "nobody@example.org", false},
                                TransferLibrary{"..", "Dots", "heir@example.org", false}}));
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ((*r.value)["steps"][0]["error"], nullptr);
    EXPECT_EQ((*r.value)["steps"][1]["error"]["code"], "transferTargetNotFound");
    EXPECT_EQ((*r.value)["steps"][2]["error"]["code"], "invalidUrl");
    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method + " " + sent[0].target, "PUT /api/v2.1/admin/libraries/lib-1/");
    EXPECT_EQ(sent[0].body, "owner=heir%40example.org&reshare=true");
    EXPECT_EQ(sent[1].body, "owner=nobody%40example.org&reshare=false");
    std::lock_guard lock(h.model->mutex);
    EXPECT_EQ(h.model->library("lib-1")->owner, "heir@example.org");
    EXPECT_EQ(h.model->library("lib-2")->owner, kLeaver);
}

TEST_F(Executor, LinksAreRevokedByTheirKindWithTheirTokenEncoded) {
    h.model->links = {{"share", "a+b", "n", kLeaver}};
    // The link kind picks the path: "share" goes to share-links. The upload step with token ".."
    // is refused before sending, and the token "a+b" is encoded as a%2Bb.
    auto r = h.execute(plan_of({RevokeLink{"upload", "..", "n"}, RevokeLink{"share", "a+b", "n"}}));
    ASSERT_TRUE(r.value) << r.describe();
    const Json& steps = (*r.value)["steps"];
    EXPECT_EQ(steps[0]["error"]["code"], "invalidUrl");
    EXPECT_EQ(steps[1]["error"], nullptr);
    EXPECT_EQ(targets(), (std::vector<std::string>{"DELETE /api/v2.1/admin/share-links/a%2Bb/"}));
    std::lock_guard lock(h.model->mutex);
    EXPECT_TRUE(h.model->links.empty());
}

TEST_F(Executor, TargetsReachPathsOnlyEncodedAndDotSegmentsAreRefused) {
    // A username with space, + and ? reaches the path only percent-encoded, and the run completes.
    h.model->active["a b+c?d"] = true;
    h.model->group(7)->members["a b+c?d"] = "Member";
    auto odd = h.execute(plan_of({RemoveFromGroup{7, "Staff"}}, "a b+c?d"));
    ASSERT_TRUE(odd.value) << odd.describe();
    EXPECT_EQ((*odd.value)["status"], "completed");
    EXPECT_EQ(h.fake.last_request().target, "/api/v2.1/admin/groups/7/members/a%20b%2Bc%3Fd/");

    h.fake.clear_requests();
    // With ".." as the username, each step that would put it in a path fails as invalidUrl and
    // nothing is sent. The run still returns a value, unlike a refused plan.
    auto dots = h.execute(plan_of({RemoveFromGroup{7, "Staff"}, Deactivate{}}, ".."));
    ASSERT_TRUE(dots.value) << dots.describe();
    EXPECT_EQ((*dots.value)["steps"][0]["error"]["code"], "invalidUrl");
    EXPECT_EQ((*dots.value)["steps"][1]["error"]["code"], "invalidUrl");
    EXPECT_EQ(h.fake.request_count(), 0u);
}

TEST_F(Executor, AnEmptyOrUntrimmedTargetIsRefusedBeforeTheJournal) {
    // A target with white space at either end is refused, not trimmed. The error comes before any
    // journal row, request or progress event.
    for (const char* target : {"", " ", " leaver@example.org", "leaver@example.org\n"}) {
        SCOPED_TRACE(target);
        auto r = h.execute(plan_of({Deactivate{}}, target));
        EXPECT_EQ(r.code(), "emptyUsername") << r.describe();
    }
    EXPECT_EQ(h.rows("bulk_runs"), "0");
    EXPECT_EQ(h.fake.request_count(), 0u);
    EXPECT_TRUE(h.progress->texts().empty());
}

// A step that names nothing, or whose link kind means nothing, could only
// fail: the whole plan is refused before the journal has a row of it.
TEST_F(Executor, StepsThatCanNeverBeCarriedOutAreRefusedBeforeTheJournal) {
    struct Case {
        BulkStep step;
        std::string detail;
    };
    // The detail names the step as steps[1] because the bad step is second in the plan. String
    // values are shown quoted with escapes, so "share\n" appears as \n. A value of 1 << 20
    // characters is shown as its first 300 and an ellipsis. Link kinds are matched
    // case-sensitively, so "Share" is refused.
    const Case cases[] = {
        {RemoveFromGroup{0, "Zero"}, "steps[1].groupId: 0"},
        {AddToGroup{-1, "Minus"}, "steps[1].groupId: -1"},
        {RevokeShare{"", "Nameless"}, "steps[1].repoId: \"\""},
        {TransferLibrary{"", "Photos", "heir@example.org", true}, "steps[1].repoId: \"\""},
        {TransferLibrary{"lib-1", "Photos", "", true}, "steps[1].newOwner: \"\""},
        {RevokeLink{"share", "", "report.pdf"}, "steps[1].token: \"\""},
        {RevokeLink{"x", "tok", "report.pdf"}, "steps[1].linkKind: \"x\""},
        {RevokeLink{"Share", "tok", "report.pdf"}, "steps[1].linkKind: \"Share\""},
        {RevokeLink{"", "tok", "report.pdf"}, "steps[1].linkKind: \"\""},
        {RevokeLink{"share\n", "tok", "report.pdf"}, "steps[1].linkKind: \"share\\n\""},
        {RevokeLink{std::string(1 << 20, 'k'), "tok", "report.pdf"},
         "steps[1].linkKind: \"" + std::string(300, 'k') + "…\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        auto r = h.execute(plan_of({RemoveFromGroup{7, "Staff"}, c.step, Deactivate{}}));
        EXPECT_EQ(r.code(), "invalidRequestData") << r.describe().substr(0, 200);
        // Compared as optionals, so a missing error fails the check instead of crashing on a null.
        EXPECT_EQ(r.error ? r.error->detail : std::nullopt, std::optional<std::string>(c.detail));
    }
    // Ten thousand steps naming no group cost no request either.
    auto many = h.execute(plan_of(std::vector<BulkStep>(10000, AddToGroup{-1, "x"}), kLeaver, BulkKind::Onboarding));
    // Checks made after all the refusals above: no run or step row, request or progress event
    // remains from any of them.
    EXPECT_EQ(many.code(), "invalidRequestData");
    EXPECT_EQ(h.rows("bulk_runs"), "0");
    EXPECT_EQ(h.rows("bulk_steps"), "0");
    EXPECT_EQ(h.fake.request_count(), 0u);
    EXPECT_TRUE(h.progress->texts().empty());
}

TEST_F(Executor, ARevokedLinkKeepsOnlyTheStartOfItsTokenInTheJournal) {
    const std::string live = "0123456789abcdefLIVE";
    const std::string revoked = "9876543210fedcbaGONE";
    // The live link's revoke fails (the server does not know it by that kind).
    h.model->links = {{"share", revoked, "", kLeaver}, {"share", "s-3", "short.txt", kLeaver}, {"share", live, "", kLeaver}};
    auto r = h.execute(plan_of({RevokeLink{"share", revoked, ""}, RevokeLink{"upload", live, ""},
                                RevokeLink{"share", "s-3", "short.txt"}}));
    ASSERT_TRUE(r.value) << r.describe();
    const std::int64_t id = (*r.value)["runId"].get<std::int64_t>();
    EXPECT_EQ(h.step_statuses(id), "done,failed,done");
    // The reply to the page still names the steps as they were sent.
    EXPECT_EQ((*r.value)["steps"][0]["step"]["token"], revoked);

    // Reads the journaled step JSON for one sequence number of this run.
    auto stored = [&](int seq) {
        return h.scalar("SELECT step_data FROM bulk_steps WHERE run_id = ?1 AND seq = ?2", {id, std::int64_t{seq}});
    };
    // A revoked 20-character token keeps "9876" plus an ellipsis, and the three-character "s-3"
    // keeps "s". The failed revoke keeps its whole token because that link still exists.
    EXPECT_EQ(stored(0), R"({"kind":"revokeLink","linkKind":"share","token":"9876…","name":""})");
    EXPECT_EQ(stored(1), R"({"kind":"revokeLink","linkKind":"upload","token":")" + live + R"(","name":""})");
    EXPECT_EQ(stored(2), R"({"kind":"revokeLink","linkKind":"share","token":"s…","name":"short.txt"})");

    // The run log reads the shortened steps as steps.
    auto log = h.call(cmd_list_bulk_run_steps, {{"runId", id}});
    ASSERT_TRUE(log.value) << log.describe();
    EXPECT_EQ((*log.value)[0]["step"]["token"], "9876…");
    EXPECT_EQ((*log.value)[1]["step"]["token"], live);

    // Nor does the revoked token linger anywhere in the database file.
    std::string db_file;
    {
        // The database lock is held only long enough to read the file path; the block releases it
        // before the file is read.
        auto g = h.t.app().db->lock_or_error();
        db_file = (*g.value()).path();
    }
    std::ifstream in(db_file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    // The full revoked token must be absent from the raw file bytes. The live token being found
    // shows that the search can find a token there.
    EXPECT_EQ(bytes.find(revoked), std::string::npos);
    EXPECT_NE(bytes.find(live), std::string::npos);
}

TEST_F(Executor, AnEditedPlanIsAnArgumentErrorAndNothingIsJournaled) {
    const Json good = to_json(plan_of({RemoveFromGroup{7, "Staff"}, Deactivate{}}));
    auto edited = [&](auto change) {
        Json p = good;
        change(p);
        return p;
    };
    // An unknown kind, a groupId that is text or fractional, a missing field, a missing
    // ownedLibraries, a warnings value of the wrong type, an array as a step, or a plan that is
    // not an object. Each must fail argument decoding with the command-name prefix, not run as a
    // command.
    const Json cases[] = {
        edited([](Json& p) { p["steps"][0]["kind"] = "dropTable"; }),
        edited([](Json& p) { p["steps"][0]["groupId"] = "7"; }),
        edited([](Json& p) { p["steps"][0]["groupId"] = 7.5; }),
        edited([](Json& p) { p["steps"][0].erase("groupName"); }),
        edited([](Json& p) { p.erase("ownedLibraries"); }),
        edited([](Json& p) { p["warnings"] = "none"; }),
        edited([](Json& p) { p["steps"].push_back(Json::array({"addToGroup", 7})); }),
        Json("a plan"),
    };
    for (const Json& plan : cases) {
        SCOPED_TRACE(plan.dump());
        auto r = h.execute(plan);
        ASSERT_TRUE(r.args_error) << r.describe();
        EXPECT_TRUE(r.args_error->starts_with("invalid args `plan` for command `execute_bulk_plan`: "))
            << *r.args_error;
    }
    // Leaving out the progress channel argument is also an argument error.
    auto no_channel = h.call(cmd_execute_bulk_plan, {{"plan", good}}, "execute_bulk_plan");
    EXPECT_TRUE(no_channel.args_error);
    EXPECT_EQ(h.rows("bulk_runs"), "0");
    EXPECT_EQ(h.fake.request_count(), 0u);

    // A member given twice can only be seen in the text; the reader refuses it there.
    std::string twice = good.dump();
    // 11 is the length of "groupId":7, and find picks the first step's. The JSON value type cannot
    // hold a key twice, so the text is edited instead.
    twice.replace(twice.find(R"("groupId":7)"), 11, R"("groupId":7,"groupId":8)");
    auto read = parse_bulk_plan(twice);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().text().find("duplicate field `groupId`"), std::string::npos);
}

TEST_F(Executor, OneRunAtATime) {
    // Without a session, a held gate still answers first.
    h.disconnect();
    {
        // While the gate is held, the answer is bulkAlreadyRunning even with no session, so the
        // gate check comes before the connection check.
        std::lock_guard held(*h.t.app().bulk_gate);
        EXPECT_EQ(h.execute(plan_of({Deactivate{}})).code(), "bulkAlreadyRunning");
    }
    EXPECT_EQ(h.execute(plan_of({Deactivate{}})).code(), "notConnectedToServer");
    h.connect(h.profile);

    // A second call while a run waits on its first step.
    auto gate = std::make_shared<testing::Gate>();
    FakeReply held = FakeReply::json(200, {{"success", true}});
    held.hold = gate;
    h.fake.on("DELETE", "api/v2.1/admin/groups/7/members/leaver%40example.org/", held);
    auto first = std::async(std::launch::async, [&] { return h.execute(plan_of({RemoveFromGroup{7, "Staff"}})); });
    // Polls for up to 500 × 10 ms = 5 s until the held request arrives.
    for (int i = 0; i < 500 && h.fake.request_count() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(h.fake.request_count(), 1u);
    // The refused call adds no run row, so bulk_runs still counts only the waiting run.
    EXPECT_EQ(h.execute(plan_of({Deactivate{}})).code(), "bulkAlreadyRunning");
    EXPECT_EQ(h.rows("bulk_runs"), "1");
    // Meanwhile the log shows the run as it stands.
    auto log = h.call(cmd_list_bulk_runs, {{"page", 1}, {"perPage", 10}});
    ASSERT_TRUE(log.value) << log.describe();
    EXPECT_EQ((*log.value)["runs"][0]["status"], "running");
    // Opening the gate lets the held reply go out and the first run finish.
    gate->open();
    auto done = first.get();
    ASSERT_TRUE(done.value) << done.describe();
    EXPECT_EQ((*done.value)["status"], "completed");

    // Another instance's run holds the lock file beside the database.
    std::string db_file;
    {
        auto g = h.t.app().db->lock_or_error();
        db_file = (*g.value()).path();
    }
    const auto path = std::filesystem::path(db_file).parent_path() / std::string(kRunLockFileName);
    {
        // This RunLock stands for another instance. While it holds the file the run is refused,
        // and once it goes out of scope a run succeeds.
        RunLock other;
        ASSERT_TRUE(other.take(path).value());
        EXPECT_EQ(h.execute(plan_of({Deactivate{}})).code(), "bulkAlreadyRunning");
    }
    EXPECT_EQ(h.rows("bulk_runs"), "1");
    auto after = h.execute(plan_of({Deactivate{}}));
    EXPECT_TRUE(after.value) << after.describe();
}

TEST_F(Executor, AJournalFailureMidRunStopsAtOnceAfterThePhaseWasSent) {
    // The trigger aborts the status update of the step with seq 1. Step 0 is recorded as done,
    // step 1 is sent but its outcome cannot be stored, and the run stops there.
    h.t.exec("CREATE TRIGGER fail_update_1 BEFORE UPDATE ON bulk_steps WHEN NEW.seq = 1 "
             "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    auto r = h.execute(plan_of({RemoveFromGroup{7, "Staff"}, RemoveFromGroup{8, "Sales"}, Deactivate{}}));
    ASSERT_EQ(r.code(), "databaseError") << r.describe();
    // The detail is the database's own text, fit for any language's sentence;
    // the phase sent before the first step says that the run had begun.
    EXPECT_EQ(r.error->detail, "disk trouble");
    ASSERT_FALSE(h.progress->texts().empty());
    EXPECT_EQ(h.progress->texts().front(), R"({"event":"phase","data":{"key":"bulk.executing","total":3}})");
    // Step 1 was sent, its outcome could not be recorded, step 2 never ran.
    EXPECT_EQ(targets(), (std::vector<std::string>{"DELETE /api/v2.1/admin/groups/7/members/leaver%40example.org/",
                                                   "DELETE /api/v2.1/admin/groups/8/members/leaver%40example.org/"}));
    // The run row stays running with no finish time, because the run stops before it can be
    // closed.
    EXPECT_EQ(h.scalar("SELECT status || ' ' || coalesce(finished_at, 'NULL') FROM bulk_runs"), "running NULL");
    // Run id 1 is the only run this test has journaled.
    EXPECT_EQ(h.step_statuses(1), "done,pending,pending");
    // The gate was given back.
    h.t.exec("DROP TRIGGER fail_update_1");
    // An empty plan succeeding after the trigger is dropped shows the gate was released on the
    // error path.
    EXPECT_TRUE(h.execute(plan_of({})).value);
}

TEST_F(Executor, TheFirstJournalWriteFailingRunsNothing) {
    // The failing insert is the second step row, yet no row of either table remains. The run and
    // its steps are written together or not at all, before any request.
    h.t.exec("CREATE TRIGGER fail_insert BEFORE INSERT ON bulk_steps WHEN NEW.seq = 1 "
             "BEGIN SELECT RAISE(ABORT, 'no room'); END");
    auto r = h.execute(plan_of({RemoveFromGroup{7, "Staff"}, Deactivate{}}));
    EXPECT_EQ(r.code(), "databaseError") << r.describe();
    EXPECT_EQ(h.rows("bulk_runs"), "0");
    EXPECT_EQ(h.rows("bulk_steps"), "0");
    EXPECT_EQ(h.fake.request_count(), 0u);
    EXPECT_TRUE(h.progress->texts().empty());
}

TEST_F(Executor, AdvancesAreThrottledTo80Ms) {
    testing::ManualClock clock;
    // Each request takes 30 ms of test time.
    h.fake.on("PUT", "api/v2.1/admin/users/leaver%40example.org/", [&](const RecordedRequest&) {
        clock.advance(30ms);
        return FakeReply::json(200, {{"email", kLeaver}});
    });
    std::vector<BulkStep> steps(7, Deactivate{});
    // Calls run directly so that the clock can be the manual one.
    auto result = run(h.t.app(), plan_of(steps), h.progress, RunOptions{[&] { return clock.now(); }});
    ASSERT_TRUE(result.ok()) << error_message(result.error());
    // Sent at 90 ms (done 3) and 180 ms (done 6), then the final count.
    EXPECT_EQ(h.progress->texts(),
              (std::vector<std::string>{R"({"event":"phase","data":{"key":"bulk.executing","total":7}})",
                                        R"({"event":"advance","data":{"done":3}})",
                                        R"({"event":"advance","data":{"done":6}})",
                                        R"({"event":"advance","data":{"done":7}})"}));
}

TEST_F(Executor, ADisconnectDuringTheRunDoesNotStopIt) {
    // The handler disconnects during the first request. The second step is still sent and the run
    // completes.
    h.fake.on("DELETE", "api/v2.1/admin/groups/7/members/leaver%40example.org/", [&](const RecordedRequest&) {
        h.disconnect();
        return FakeReply::json(200, {{"success", true}});
    });
    auto r = h.execute(plan_of({RemoveFromGroup{7, "Staff"}, Deactivate{}}));
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ((*r.value)["status"], "completed");
    EXPECT_EQ(h.fake.request_count(), 2u);
}

}  // namespace
}  // namespace palvoria::bulk_test
