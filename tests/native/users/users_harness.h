#pragma once
// Runs the account commands' handlers the way a command task does, against
// the fake Seafile server held in a test AppState's session slot.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "support/fake_seafile.h"

namespace palvoria::users_test {

using testing::FakeReply;
using testing::FakeSeafile;
using testing::RecordedRequest;

// What a handler answered: its JSON, its AppError, or the plain argument text.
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
    std::string detail() const { return error ? error_detail(*error).value_or("") : std::string(); }
};

inline Answer run(CommandHandler handler, AppState& state, std::string_view name, Json args) {
    // Arguments arrive as JSON text from the web side; parsing them here gives
    // the same number types as in the program.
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
    }
    return a;
}

// A state connected to `f` (or to nothing when f is null).
inline AppState state_for(const FakeSeafile* f) {
    AppState state;
    state.server_session = std::make_shared<SessionSlot<ServerSession>>();
    if (f) {
        auto client = f->make_client("T");
        EXPECT_TRUE(client.ok());
        state.server_session->value =
            ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, Uuid::random_v4()};
    }
    return state;
}

inline Json minimal_user(std::string email) { return Json{{"email", std::move(email)}}; }

}  // namespace palvoria::users_test

#define RUN_CMD(state, name, ...) ::palvoria::users_test::run(&::palvoria::cmd_##name, state, #name, __VA_ARGS__)
