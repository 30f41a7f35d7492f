#pragma once
// Runs the dashboard handlers the way a command task does, against the fake
// Seafile server held in a test AppState's session slot.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "support/fake_dashboard.h"
#include "support/fake_seafile.h"

namespace palvoria::dashboard_test {

using testing::FakeReply;
using testing::FakeSeafile;

struct Answer {
    std::optional<Json> value;
    std::optional<AppError> error;
    std::optional<std::string> args_error;

    const Json& json() const {
        if (!value) ADD_FAILURE() << "no result: " << (error ? error_debug(*error) : args_error.value_or(""));
        static const Json none;
        return value ? *value : none;
    }
    std::string code() const { return error ? std::string(error_code(*error)) : std::string("(none)"); }
    std::optional<std::string> detail() const { return error ? error_detail(*error) : std::nullopt; }
};

inline Answer run(CommandHandler handler, AppState& state, std::string_view name, const Json& args) {
    // Arguments arrive as JSON text; parsing gives the program's number types.
    std::optional<Json> holder(Json::parse(args.dump()));
    ChannelFactory channels;
    Args reader(name, &holder, &channels);
    Answer a;
    try {
        CommandOutcome out = handler(state, reader);
        auto& v = out.get();
        if (auto* j = std::get_if<Json>(&v)) a.value = std::move(*j);
        else if (auto* e = std::get_if<AppError>(&v)) a.error = std::move(*e);
        else ADD_FAILURE() << "a ready CommandError where an AppError was expected";
    } catch (const ArgsError& e) {
        a.args_error = e.what();
    } catch (const ArgsRefused& e) {
        a.error = e.error();
    }
    return a;
}

// Puts a session connected to `f` for `profile` into the slot.
inline void connect(AppState& state, const FakeSeafile& f, const Uuid& profile = Uuid::random_v4()) {
    auto client = f.make_client("T");
    ASSERT_TRUE(client.ok());
    std::lock_guard lock(state.server_session->mutex);
    state.server_session->value = ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Pro, profile};
}

// A state connected to `f` (or to nothing when f is null), without a database.
inline AppState state_for(const FakeSeafile* f) {
    AppState state;
    state.server_session = std::make_shared<SessionSlot<ServerSession>>();
    if (f) connect(state, *f);
    return state;
}

}  // namespace palvoria::dashboard_test

#define RUN_CMD(state, name, ...) ::palvoria::dashboard_test::run(&::palvoria::cmd_##name, state, #name, __VA_ARGS__)
