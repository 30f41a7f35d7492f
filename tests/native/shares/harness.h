#pragma once
// Runs share, link and access commands through their handlers against the
// fake Seafile server.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "core/command_error.h"
#include "core/json.h"
#include "support/fake_seafile.h"
#include "support/fake_shares.h"

namespace palvoria::shares_test {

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
        if (connected) connect();
    }

    void connect() {
        auto client = server.make_client("T");
        EXPECT_TRUE(client.ok());
        state.server_session->value =
            ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, Uuid::random_v4()};
    }
    void disconnect() { state.server_session->value.reset(); }

    ApiClient client() const { return server.make_client("T").value(); }

    CommandOutcome run(CommandHandler handler, std::string_view name, Json args,
                       ChannelFactory channels = {}) {
        // Through text, as the shell receives it (non-negative numbers read
        // back as unsigned).
        std::optional<Json> holder = Json::parse(args.dump());
        Args reader(name, &holder, &channels);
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
        ADD_FAILURE() << "expected a result, got " << serialize_command_error(std::get<CommandError>(v));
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

// The argument text of the shell, or a test failure.
inline std::string args_error_of(CommandHandler handler, Harness& h, std::string_view name, Json args) {
    try {
        auto outcome = h.run(handler, name, std::move(args));
        ADD_FAILURE() << "expected an argument error";
    } catch (const ArgsError& e) {
        return e.what();
    }
    return {};
}

}  // namespace palvoria::shares_test
