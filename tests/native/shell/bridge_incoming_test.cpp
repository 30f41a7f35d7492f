// Reading the page's messages: every message that carries the run key gives
// a call to answer, readable or not; others are not ours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/bridge.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Every message the page sends must begin with this run key. The frame is run key, newline, call
// key, newline, JSON.
constexpr std::string_view kRun = "0123456789abcdef0123456789abcdef";

// Frames a call the way the page does, with the call key on its own line between the run key and
// the JSON.
std::string framed(std::string_view key, std::string_view json) {
    return std::string(kRun) + "\n" + std::string(key) + "\n" + std::string(json);
}

TEST(BridgeIncoming, MessagesWithoutTheRunKeyAreNotOurs) {
    // Each is refused: bare JSON, a wrong first line, the run key with nothing after it, and a run
    // key one character short.
    for (const std::string& text : {std::string(R"({"cmd":"x","args":{},"key":"k"})"),
                                    std::string("wrong\nk\n{}"), std::string(kRun),
                                    std::string(kRun.substr(1)) + "\nk\n{}"}) {
        EXPECT_FALSE(parse_incoming(text, kRun).has_value()) << text;
    }
    // An empty run key still refuses a message, rather than accepting everything.
    EXPECT_FALSE(parse_incoming("\n{}", "").has_value());
}

TEST(BridgeIncoming, ReadableCallsKeepTheirCommandArgumentsAndKey) {
    auto call = parse_incoming(framed("call-7", R"({"cmd":"delete_user","args":{"email":"a@b.c"},"key":"call-7"})"), kRun);
    ASSERT_TRUE(call.has_value());
    EXPECT_FALSE(call->error.has_value());
    EXPECT_EQ(call->cmd, "delete_user");
    EXPECT_EQ(call->key, "call-7");
    EXPECT_EQ(call->args, Json({{"email", "a@b.c"}}));

    // A bare text (the public postMessage) takes its key from the JSON.
    auto bare = parse_incoming(std::string(kRun) + "\n\n" + R"({"cmd":"x","key":"k2"})", kRun);
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->error.has_value());
    EXPECT_EQ(bare->key, "k2");
    EXPECT_EQ(bare->args, Json::object());
    // With only one newline after the run key, the rest is read as JSON, and the key again comes
    // from the JSON.
    auto older = parse_incoming(std::string(kRun) + "\n" + R"({"cmd":"x","key":"k3"})", kRun);
    ASSERT_TRUE(older.has_value());
    EXPECT_EQ(older->key, "k3");
}

TEST(BridgeIncoming, UnreadableCallsAreAnsweredWithAReasonThatQuotesNothing) {
    struct Case {
        std::string json;
        std::string reason;
    };
    // Each reason names the kind of fault but never quotes the payload, so the marker word secret
    // must not appear in the error. The key is still taken from the frame when the JSON cannot be
    // read, so every case yields call-1.
    const Case cases[] = {
        {R"({"cmd":"list_profiles","args":{"x":"secret\ud800"},"key":"call-1"})", "an unpaired surrogate"},
        {R"({"cmd":"delete_user","args":{"email":"secret\udc00x"},"key":"call-1"})", "an unpaired surrogate"},
        {R"({"cmd":"create_user","args":{"input":{"name":"secret\ud800\u0041"}},"key":"call-1"})",
         "an unpaired surrogate"},
        {R"({"cmd":"x","args":{"secret\ud800":1},"key":"call-1"})", "an unpaired surrogate"},
        {"{\"cmd\":\"x\",\"args\":{\"a\":\"secret\xff\"},\"key\":\"call-1\"}", "invalid UTF-8"},
        {"{\"cmd\":\"x\",\"args\":{\"a\":\"secret\x01\"}}", "control character"},
        {R"({"cmd":"x","args":{"a":"secret")", "ends too early"},
        {R"({"cmd":"x","args":{"a":secret}})", "syntax error"},
        {R"(["secret"])", "not a JSON object"},
        {R"({"args":{"a":"secret"}})", "no text `cmd`"},
        {R"({"cmd":7,"args":{"a":"secret"}})", "no text `cmd`"},
        {"", "not valid JSON"},
    };
    for (const auto& c : cases) {
        auto call = parse_incoming(framed("call-1", c.json), kRun);
        ASSERT_TRUE(call.has_value()) << c.json;
        EXPECT_EQ(call->key, "call-1") << c.json;
        ASSERT_TRUE(call->error.has_value()) << c.json;
        EXPECT_THAT(*call->error, HasSubstr(c.reason)) << c.json;
        EXPECT_THAT(*call->error, Not(HasSubstr("secret"))) << c.json;
        EXPECT_THAT(*call->error, StartsWith("the call ")) << c.json;
    }
    // A paired surrogate is an ordinary character.
    auto paired = parse_incoming(framed("call-2", R"({"cmd":"x","args":{"a":"\ud83d\ude00"}})"), kRun);
    ASSERT_TRUE(paired.has_value());
    EXPECT_FALSE(paired->error.has_value());
    EXPECT_EQ(paired->args["a"], "\U0001F600");
}

TEST(BridgeIncoming, ArgumentsNestedTooDeepAreRefusedUnread) {
    std::string deep_args;
    // Both inputs nest 400000 levels, far past the 512 limit, using either arrays or objects keyed
    // by secret. The call must be refused without its arguments being read, so args stays an empty
    // object and no key text leaks into the reason.
    for (int i = 0; i < 400000; ++i) deep_args += "{\"secret\":";
    for (const std::string& args : {std::string(400000, '['), deep_args}) {
        auto call = parse_incoming(framed("call-9", R"({"cmd":"list_users","args":)" + args), kRun);
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(call->key, "call-9");
        ASSERT_TRUE(call->error.has_value());
        EXPECT_THAT(*call->error, StartsWith("the call is not valid JSON (nested deeper than 512 levels"));
        EXPECT_THAT(*call->error, Not(HasSubstr("secret")));
        EXPECT_EQ(call->args, Json::object());
    }
    // Brackets inside texts are no nesting.
    auto text = parse_incoming(framed("call-10", R"({"cmd":"x","args":{"a":")" + std::string(2000, '[') + "\"}}"),
                               kRun);
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->error.has_value());
    EXPECT_EQ(text->args["a"], std::string(2000, '['));
}

}  // namespace
}  // namespace palvoria
