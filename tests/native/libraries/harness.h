#pragma once
// Runs library commands through their handlers against the fake Seafile
// server, the way a command task does.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "core/json.h"
#include "support/fake_seafile.h"

namespace palvoria::libraries_test {

using testing::FakeReply;
using testing::FakeSeafile;
using testing::RecordedRequest;

// A reply body given verbatim (exact key order, duplicates, odd types).
inline FakeReply raw_json(int status, std::string body) {
    return FakeReply::text(status, std::move(body), "application/json");
}

// What a handler answered: its JSON or its AppError.
struct Answer {
    std::optional<Json> value;
    std::optional<AppError> error;
    std::optional<Json> rejection;  // a CommandRejection's whole value
    std::optional<std::string> text;  // the result as the page gets it, when written as text

    const Json& json() const {
        if (!value) ADD_FAILURE() << "no result: " << (error ? error_debug(*error) : std::string("?"));
        static const Json none = "<failed>";
        return value ? *value : none;
    }
    std::string code() const {
        if (rejection) return rejection->value("code", std::string("(none)"));
        return error ? std::string(error_code(*error)) : std::string("(none)");
    }
    std::string detail() const {
        if (rejection) return (*rejection)["detail"].is_string() ? (*rejection)["detail"].get<std::string>() : "";
        return error ? error_detail(*error).value_or("") : std::string();
    }
};

struct Harness {
    FakeSeafile server;
    AppState state;

    explicit Harness(bool connected = true) {
        state.server_session = std::make_shared<SessionSlot<ServerSession>>();
        if (connected) connect(server.make_client("T"));
    }

    void connect(Result<ApiClient> client) {
        EXPECT_TRUE(client.ok());
        state.server_session->value =
            ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, Uuid::random_v4()};
    }

    Answer run(CommandHandler handler, std::string_view name, const Json& args) {
        // Through text, as the shell receives it.
        std::optional<Json> holder = Json::parse(args.dump());
        Args reader(name, &holder, nullptr);
        Answer a;
        std::optional<CommandOutcome> maybe;
        try {
            maybe.emplace(handler(state, reader));
        } catch (const ArgsRefused& e) {
            a.error = e.error();
            return a;
        }
        CommandOutcome& out = *maybe;
        if (auto& rejected = out.rejection()) {
            a.rejection = *rejected;
            return a;
        }
        if (out.text()) a.text = *out.text();
        auto& v = out.get();
        if (auto* j = std::get_if<Json>(&v)) {
            a.value = std::move(*j);
        } else if (auto* e = std::get_if<AppError>(&v)) {
            a.error = std::move(*e);
        } else {
            ADD_FAILURE() << "a ready CommandError where an AppError was expected";
        }
        return a;
    }
};

}  // namespace palvoria::libraries_test

#define RUN(h, name, ...) (h).run(&::palvoria::cmd_##name, #name, __VA_ARGS__)
