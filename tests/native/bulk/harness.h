/*
 * Sets up each bulk test with a fake server whose replies come from a shared BulkModel, a test app
 * state on a migrated database, a random profile id and one recording channel. The constructor
 * wires the fake to the model first, then by default installs a connected ServerSession for that
 * profile; connect and disconnect swap the session under its mutex, so handlers see either a
 * session or none. call round-trips arguments through text and sorts a handler's outcome into a
 * CallResult, execute wraps a plan with a progress channel, and scalar, rows and step_statuses
 * read the database back as text.
 */
#pragma once
// Bulk commands through their handlers: a real migrated SQLite file, a
// session to the fake Seafile server backed by a BulkModel, and a recording
// progress channel.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "api/server_session.h"
#include "bulk/records.h"
#include "commands/registry.h"
#include "core/json.h"
#include "support/app_state_fixture.h"
#include "support/fake_bulk.h"
#include "support/fake_seafile.h"
#include "support/recording_channel.h"

namespace palvoria::bulk_test {

using testing::BulkModel;
using testing::CallResult;
using testing::FakeReply;
using testing::FakeSeafile;
using testing::RecordedRequest;
using testing::RecordingChannel;

inline constexpr const char* kLeaver = "leaver@example.org";

struct Harness {
    FakeSeafile fake;
    // Shared with the fake's routes, so a test changes what the server answers by editing the
    // model under its mutex.
    std::shared_ptr<BulkModel> model = std::make_shared<BulkModel>();
    testing::TestAppState t;
    Uuid profile = Uuid::random_v4();
    std::shared_ptr<RecordingChannel> progress = std::make_shared<RecordingChannel>();

    // Routes are served before connect so the client made in connect talks to the model-backed
    // fake.
    explicit Harness(bool connected = true) {
        testing::serve_bulk_model(fake, model);
        if (connected) connect(profile);
    }

    void connect(const Uuid& id) {
        auto client = fake.make_client("T");
        ASSERT_TRUE(client.ok());
        std::lock_guard lock(t.app().server_session->mutex);
        // The session holds the client, a version triple, the CE edition and the given profile id;
        // runs are filed under that id, so reconnecting with another id hides earlier runs.
        t.app().server_session->value = ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, id};
    }
    void disconnect() {
        std::lock_guard lock(t.app().server_session->mutex);
        t.app().server_session->value.reset();
    }

    // Through text, as the shell receives it (non-negative numbers read back
    // as unsigned); "onProgress" channels go to `progress`.
    CallResult call(CommandHandler handler, const Json& args, std::string_view name = "test") {
        std::optional<Json> holder = Json::parse(args.dump());
        // The factory ignores the channel number, so every channel a handler opens writes to the
        // one `progress` sink.
        ChannelFactory channels = [ch = progress](std::uint32_t) -> std::shared_ptr<ChannelSink> { return ch; };
        Args reader(name, &holder, &channels);
        CallResult out;
        try {
            CommandOutcome outcome = handler(t.app(), reader);
            auto& v = outcome.get();
            // The outcome holds a Json, an AppError or a CommandError; an AppError is converted so
            // tests compare codes one way. An ArgsError thrown while reading arguments fills only
            // args_error.
            if (auto* j = std::get_if<Json>(&v)) out.value = std::move(*j);
            else if (auto* e = std::get_if<AppError>(&v)) out.error = to_command_error(*e);
            else out.error = std::get<CommandError>(v);
        } catch (const ArgsError& e) {
            out.args_error = e.what();
        }
        return out;
    }

    CallResult execute(const Json& plan) {
        return call(cmd_execute_bulk_plan, {{"plan", plan}, {"onProgress", "__CHANNEL__:1"}}, "execute_bulk_plan");
    }
    CallResult execute(const bulk::BulkPlan& plan) { return execute(bulk::to_json(plan)); }

    std::string scalar(std::string_view sql, std::initializer_list<SqlValue> params = {}) {
        // A NULL result reads as "<null>" so tests can compare plain text.
        return t.query_text(sql, params).value_or("<null>");
    }
    std::string rows(std::string_view table) {
        return scalar(std::string("SELECT count(*) FROM ") + std::string(table));
    }
    // "status,status,…" of a run's steps in seq order.
    std::string step_statuses(std::int64_t run_id) {
        // coalesce makes a run without steps read as "" instead of NULL.
        return scalar("SELECT coalesce(group_concat(status, ','), '') FROM (SELECT status FROM bulk_steps "
                      "WHERE run_id = ?1 ORDER BY seq)",
                      {run_id});
    }
};

// Builds an offboarding plan for kLeaver with a fixed label; most tests pass only the steps.
inline bulk::BulkPlan plan_of(std::vector<bulk::BulkStep> steps, std::string target = kLeaver,
                              bulk::BulkKind kind = bulk::BulkKind::Offboarding) {
    bulk::BulkPlan p;
    p.kind = kind;
    p.target_email = std::move(target);
    p.target_label = "Leaving User";
    p.steps = std::move(steps);
    return p;
}

}  // namespace palvoria::bulk_test
