// Identifiers that become one path segment (account and member addresses,
// library ids, link tokens) stay inside that segment: the request builder refuses the rest before
// anything is sent, whichever command carries them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/client.h"
#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "support/fake_seafile.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using testing::FakeReply;
using testing::FakeSeafile;

// Test fixture that pairs a fake server with an app state whose server session already holds a
// client for that server, so commands can run as if connected.
struct Connected {
    FakeSeafile server;
    AppState state;

    Connected() {
        state.server_session = std::make_shared<SessionSlot<ServerSession>>();
        auto client = server.make_client("T");
        EXPECT_TRUE(client.ok());
        // The client is moved out of the result; if make_client failed, the EXPECT above has
        // already flagged the test.
        state.server_session->value =
            ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, Uuid::random_v4()};
    }

    // The handler's error, or nullopt when it answered a value.
    std::optional<AppError> run(CommandHandler handler, std::string_view name, const Json& args) {
        // Round-trips the arguments through dump and parse to get a separate optional Json that
        // the Args reader can point at for the length of the call.
        std::optional<Json> holder = Json::parse(args.dump());
        Args reader(name, &holder, nullptr);
        CommandOutcome out = handler(state, reader);
        auto& v = out.get();
        // Only the AppError alternative of the outcome is of interest; any other answer counts as
        // success.
        if (auto* e = std::get_if<AppError>(&v)) return *e;
        return std::nullopt;
    }
};

// One command under test: its registry name, its handler, and a builder that places a test value
// in the argument that ends up in the request path.
struct Carrier {
    const char* name;
    CommandHandler handler;
    Json (*args)(const std::string& email);
};

// One or more commands of each area that puts an identifier (an address, a
// library id, a link token) into the path.
const std::vector<Carrier>& carriers() {
    static const std::vector<Carrier> list{
        {"delete_user", &cmd_delete_user, [](const std::string& e) { return Json{{"email", e}}; }},
        {"set_user_password", &cmd_set_user_password,
         [](const std::string& e) { return Json{{"email", e}, {"password", "Secret-1"}}; }},
        {"list_user_groups", &cmd_list_user_groups, [](const std::string& e) { return Json{{"email", e}}; }},
        {"remove_group_member", &cmd_remove_group_member,
         [](const std::string& e) { return Json{{"groupId", 5}, {"email", e}, {"isOwner", false}}; }},
        {"set_group_member_admin", &cmd_set_group_member_admin,
         [](const std::string& e) {
             return Json{{"groupId", 5}, {"email", e}, {"isAdmin", true}, {"isOwner", false}};
         }},
        {"delete_library", &cmd_delete_library, [](const std::string& e) { return Json{{"repoId", e}}; }},
        {"get_link", &cmd_get_link, [](const std::string& e) { return Json{{"kind", "share"}, {"token", e}}; }},
        {"revoke_link", &cmd_revoke_link,
         [](const std::string& e) { return Json{{"kind", "upload"}, {"token", e}}; }},
    };
    return list;
}

// A fresh Connected for each carrier gives its own request counter, so the zero count below is per
// command. Every value must fail with InvalidUrl: slashes, backslashes, dot segments, C0, DEL and
// U+0080–U+009F controls, and an address that climbs out with "../".
TEST(PathIdentifiers, AnythingThatLeavesItsSegmentIsRefusedAndNothingIsSent) {
    const std::vector<std::string> refused{
        "../auth-token", "a/b",   "..\\x",    "a\\b",         ".",           "..",
        "a\x01" "b",     "a\nb",  "a\x1f" "b", "a\x7f" "b",   "a\u0085b",    "a\u009fb",
        "x@y/../../api2/auth-token",
    };
    for (const auto& carrier : carriers()) {
        Connected c;
        for (const auto& value : refused) {
            SCOPED_TRACE(std::string(carrier.name) + " with " + Json(value).dump());
            auto error = c.run(carrier.handler, carrier.name, carrier.args(value));
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), ErrorKind::InvalidUrl) << error_debug(*error);
        }
        EXPECT_EQ(c.server.request_count(), 0u) << carrier.name;
    }
}

// Each of the four values must produce exactly one request. A literal "%2F" is sent as %252F, so
// the server cannot decode it into a slash; "@" becomes %40; "..." is allowed, unlike "." and
// ".."; and non-ASCII bytes are percent-encoded.
TEST(PathIdentifiers, ALiteralPercentAndOrdinaryAddressesAreSentEncoded) {
    for (const auto& carrier : carriers()) {
        SCOPED_TRACE(carrier.name);
        Connected c;
        for (const std::string value : {"a%2Fb", "x.y@example.com", "...", "j\u00f3zsef@example.hu"}) {
            (void)c.run(carrier.handler, carrier.name, carrier.args(value));
        }
        auto sent = c.server.requests();
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_THAT(sent[0].path, HasSubstr("/a%252Fb/"));
        EXPECT_THAT(sent[1].path, HasSubstr("/x.y%40example.com/"));
        EXPECT_THAT(sent[2].path, HasSubstr("/.../"));
        EXPECT_THAT(sent[3].path, HasSubstr("/j%C3%B3zsef%40example.hu/"));
    }
}

// The check also applies to paths that are already percent-encoded and passed straight to
// api_delete. Each path is decoded first, so %2F, %2f and %5C count as "/", and %2E%2e counts as
// "..". The detail names the reason.
TEST(PathIdentifiers, TheRuleHoldsForEveryRequestPathTheBuilderJoins) {
    FakeSeafile f;
    auto client = f.make_client("T").value();
    struct Case {
        const char* path;
        const char* reason;
    };
    const Case cases[] = {
        {"api/v2.1/admin/users/..%2Fauth-token/", "\"/\""},
        {"api/v2.1/admin/users/a%2fb/", "\"/\""},
        {"api/v2.1/admin/users/a%5Cb/", "\"/\""},
        {"api/v2.1/admin/users/a%00b/", "control characters"},
        {"api/v2.1/admin/users/a%7Fb/", "control characters"},
        {"api/v2.1/admin/users/a%C2%80b/", "control characters"},
        {"api/v2.1/admin/users/%2E%2e/", "\"..\""},
    };
    for (const auto& c : cases) {
        auto reply = api_delete(client, c.path);
        ASSERT_FALSE(reply.ok()) << c.path;
        EXPECT_EQ(reply.error().kind(), ErrorKind::InvalidUrl) << c.path;
        EXPECT_THAT(error_detail(reply.error()).value_or(""), HasSubstr(c.reason)) << c.path;
    }
    // U+00A0 and other non-control code points above U+009F are fine.
    f.on("DELETE", "api/v2.1/admin/users/a%C2%A0b/", FakeReply::json(200, {{"success", true}}));
    // %C2%A0 decodes to U+00A0, which lies above the control range, so this is the only request
    // sent in this test.
    EXPECT_TRUE(api_delete(client, "api/v2.1/admin/users/a%C2%A0b/").ok());
    EXPECT_EQ(f.request_count(), 1u);
}

TEST(PathIdentifiers, LongAddressesAreRefusedBeforeSendingAndQuotedShort) {
    FakeSeafile f;
    auto client = f.make_client("T").value();
    // A 1 MiB segment must be refused before sending, and the detail and the message must both
    // stay short, with the address cut off and ended by an ellipsis.
    const std::string huge(1 << 20, 'a');
    auto reply = api_delete(client, "api/v2.1/admin/users/" + huge + "/");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), ErrorKind::InvalidUrl);
    const std::string detail = error_detail(reply.error()).value_or("");
    EXPECT_THAT(detail, HasSubstr("\u2026 (the request address is longer than 8 KiB)"));
    EXPECT_LT(detail.size(), 400u);
    EXPECT_LT(error_message(reply.error()).size(), 500u);

    // Just under the limit is still sent.
    const std::string prefix = "api/v2.1/admin/users/";
    // room is chosen so that the base URL text, the prefix, room bytes and the closing "/" add up
    // to exactly 8 × 1024; one byte more is refused. Only the first of the two calls is expected
    // to reach the server.
    const std::size_t room = 8 * 1024 - client.base_url.text.size() - prefix.size() - 1;
    (void)api_delete(client, prefix + std::string(room, 'b') + "/");
    (void)api_delete(client, prefix + std::string(room + 1, 'b') + "/");
    EXPECT_EQ(f.request_count(), 1u);
}

}  // namespace
}  // namespace palvoria
