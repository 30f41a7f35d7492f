// Replies nested far deeper than any real one are refused as unexpected,
// through the whole command path, without exhausting the stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/json_read.h"
#include "users_harness.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using users_test::Answer;
using users_test::FakeReply;
using users_test::FakeSeafile;
using users_test::state_for;

// Each case sends a body nested far past the reader's depth limit. It is either 400000 open
// brackets or 100000 unclosed objects inside a user's name. Some start bare and some sit behind
// the envelope key the command reads. The limit must trip wherever the nesting begins, and for
// both the list and the search path.
TEST(DeepReplies, AreUnexpectedResponsesNotCrashes) {
    const std::string brackets(400000, '[');
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    struct Case {
        const char* route;
        const char* command;
        std::string body;
    } cases[] = {
        {"api/v2.1/admin/users/", "list_users", brackets},
        {"api/v2.1/admin/users/", "list_users", "{\"data\":" + brackets},
        {"api/v2.1/admin/users/", "list_users", "{\"data\":[{\"email\":\"a\",\"name\":" + objects},
        {"api/v2.1/admin/search-user/", "search_users", "{\"user_list\":" + brackets},
    };
    // A fresh fake server and state per case keep one case's route from answering another.
    for (const auto& c : cases) {
        FakeSeafile f;
        f.on("GET", c.route, FakeReply::text(200, c.body, "application/json"));
        AppState state = state_for(&f);
        Answer a = std::string_view(c.command) == "list_users"
                       ? RUN_CMD(state, list_users, Json{{"page", 1}, {"perPage", 25}})
                       : RUN_CMD(state, search_users, Json{{"query", "a"}});
        EXPECT_EQ(a.code(), "unexpectedResponse") << c.command << " " << c.body.substr(0, 30);
        EXPECT_THAT(a.detail(), HasSubstr("recursion limit exceeded")) << c.body.substr(0, 30);
        // The detail stays under 200 characters, so the nested body is not echoed back into the
        // answer.
        EXPECT_LT(a.detail().size(), 200u);
    }
}

TEST(DeepReplies, ReplyNestedUpToTheLimitIsReadAsUsual) {
    // Unknown members may nest; only the limit itself is refused.
    std::string deep_extra;
    // The outer object, the data array and the user object already take three levels. Adding
    // kMaxDepth − 3 brackets brings the deepest point to the limit; for a limit of 10 that is 7
    // opening and 7 closing brackets.
    for (std::size_t i = 0; i + 3 < json_read::kMaxDepth; ++i) deep_extra += "[";
    for (std::size_t i = 0; i + 3 < json_read::kMaxDepth; ++i) deep_extra += "]";
    FakeSeafile f;
    f.on("GET", "api/v2.1/admin/users/",
         FakeReply::text(200, R"({"data":[{"email":"a@b.c","x":)" + deep_extra + R"(}],"total_count":1})",
                         "application/json"));
    AppState state = state_for(&f);
    Answer a = RUN_CMD(state, list_users, Json{{"page", 1}, {"perPage", 25}});
    // The code "(none)" means the answer carries no error.
    ASSERT_EQ(a.code(), "(none)") << a.detail();
    EXPECT_EQ(a.json()["users"][0]["email"], "a@b.c");
}

}  // namespace
}  // namespace palvoria
