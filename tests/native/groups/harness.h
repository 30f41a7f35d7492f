#pragma once
// Runs group commands through their handlers against the fake Seafile server.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "core/json.h"
#include "support/fake_seafile.h"

namespace palvoria::groups_test {

using testing::FakeReply;
using testing::FakeSeafile;
using testing::RecordedRequest;

// A reply body given verbatim (exact key order, duplicates, odd types).
inline FakeReply raw_json(int status, std::string body) {
    return FakeReply::text(status, std::move(body), "application/json");
}

struct Harness {
    FakeSeafile server;
    AppState state;

    explicit Harness(bool connected = true) {
        state.server_session = std::make_shared<SessionSlot<ServerSession>>();
        if (connected) {
            auto client = server.make_client("T");
            EXPECT_TRUE(client.ok());
            state.server_session->value =
                ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, Uuid::random_v4()};
        }
    }

    CommandOutcome run(CommandHandler handler, std::string_view name, Json args) {
        // Through text, as the shell receives it (non-negative numbers read
        // back as unsigned).
        std::optional<Json> holder = Json::parse(args.dump());
        Args reader(name, &holder, nullptr);
        return handler(state, reader);
    }
};

// The JSON result, or a test failure naming the error.
inline Json result_of(const CommandOutcome& outcome) {
    const auto& v = outcome.get();
    if (const auto* json = std::get_if<Json>(&v)) return *json;
    if (const auto* e = std::get_if<AppError>(&v)) {
        ADD_FAILURE() << "expected a result, got " << error_debug(*e);
    } else {
        ADD_FAILURE() << "expected a result, got a command error";
    }
    return Json("<failed>");
}

// The result's JSON text as the page receives it, or a test failure when
// the handler did not write its result as text.
inline std::string text_of(CommandOutcome outcome) {
    if (const auto& text = outcome.text()) return *text;
    ADD_FAILURE() << "expected a text result";
    return "<no text>";
}

// The AppError, or a test failure with the result.
inline AppError error_of(const CommandOutcome& outcome) {
    const auto& v = outcome.get();
    if (const auto* e = std::get_if<AppError>(&v)) return *e;
    if (const auto* json = std::get_if<Json>(&v)) {
        ADD_FAILURE() << "expected an error, got " << json->dump();
    } else {
        ADD_FAILURE() << "expected an AppError, got a command error";
    }
    return AppError::Other("<no error>");
}

}  // namespace palvoria::groups_test
