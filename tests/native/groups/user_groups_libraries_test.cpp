// A user's groups, membership changes from the user's side, group libraries
// and libraries shared to a user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/admin_groups.h"
#include "harness.h"

namespace palvoria::groups_test {
namespace {

using ::testing::HasSubstr;

// The route is registered only for the encoded form, so the reply arrives only if the handler
// first trims the two spaces and then encodes '+' as %2B and '@' as %40.
TEST(ListUserGroups, EncodesTheTrimmedAddressAndKeepsTheServersOrder) {
    Harness h;
    h.server.on("GET", "api/v2.1/admin/users/a%2Bb%40x/groups/", raw_json(200, R"({"group_list": [
        {"id": 5, "name": "Z", "owner_email": "o@x", "owner_name": "O", "role": "Owner", "created_at": "2024-03-01 12:00:00 +02:00"},
        {"id": 2, "owner_email": "p@x", "role": "Member", "created_at": "  "},
        {"id": 2, "owner_email": "p@x", "role": "Admin", "created_at": null}]})"));
    auto out = result_of(h.run(cmd_list_user_groups, "list_user_groups", {{"email", "  a+b@x "}}));
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/users/a%2Bb%40x/groups/");
    // The expected dump fixes both the key order and the fallbacks. A missing name or owner_name
    // becomes "", and a blank or null created_at becomes null. An offset time is moved to UTC, so
    // 12:00 at +02:00 becomes 10:00+00:00. The two rows that share id 2 are both kept, in the
    // order the reply gives them.
    EXPECT_EQ(out.dump(),
              R"([{"id":5,"name":"Z","owner":"o@x","ownerName":"O","createdAt":"2024-03-01T10:00:00+00:00","role":"Owner"},)"
              R"({"id":2,"name":"","owner":"p@x","ownerName":"","createdAt":null,"role":"Member"},)"
              R"({"id":2,"name":"","owner":"p@x","ownerName":"","createdAt":null,"role":"Admin"}])");

    // A reply with no group_list key gives an empty array, not an error.
    h.server.on("GET", "api/v2.1/admin/users/a%40x/groups/", raw_json(200, R"({"other": 1})"));
    EXPECT_EQ(result_of(h.run(cmd_list_user_groups, "list_user_groups", {{"email", "a@x"}})), Json::array());
}

TEST(ListUserGroups, RefusedRepliesAndABlankAddress) {
    // This harness holds no session, so getting EmptyUsername shows that a blank address is
    // refused before any connection is looked up.
    Harness offline(false);
    EXPECT_EQ(error_of(offline.run(cmd_list_user_groups, "list_user_groups", {{"email", "  "}})).kind(),
              ErrorKind::EmptyUsername);

    Harness h;
    const char* path = "api/v2.1/admin/users/a%40x/groups/";
    // Each reply maps to an error kind. An empty detail means the error text must be exactly
    // empty; any other detail only has to appear in the text. Rows with an explicit null name or
    // an unparsable created_at fail even though a missing name or created_at is accepted. A
    // lowercase role and a repeated group_list key are rejected too.
    struct Case {
        FakeReply reply;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {FakeReply::error_msg(404, "User a@x not found."), ErrorKind::UserNotFound, ""},
        {FakeReply::status_only(403), ErrorKind::UserManagementNotPermitted, ""},
        {FakeReply::status_only(401), ErrorKind::InvalidCredentials, ""},
        {FakeReply::text(400, "nope"), ErrorKind::UnexpectedResponse, "HTTP 400: nope"},
        {FakeReply::text(200, " <html>", "text/html"), ErrorKind::ResponseNotJson, ""},
        {raw_json(200, R"({"group_list": [{"id": 1, "owner_email": "o", "role": "Member"}, {"id": 2, "owner_email": "o", "role": "owner"}]})"),
         ErrorKind::UnknownServerData, "owner"},
        {raw_json(200, R"({"group_list": [{"id": 1, "role": "Member"}]})"), ErrorKind::UnexpectedResponse,
         "missing field `owner_email`"},
        {raw_json(200, R"({"group_list": [{"id": 1, "owner_email": "o", "role": "Member", "name": null}]})"),
         ErrorKind::UnexpectedResponse, "invalid type: null"},
        {raw_json(200, R"({"group_list": [{"id": 1, "owner_email": "o", "role": "Member", "created_at": "soon"}]})"),
         ErrorKind::UnexpectedResponse, "line 1"},
        {raw_json(200, R"({"group_list": [], "group_list": []})"), ErrorKind::UnexpectedResponse, "duplicate field"},
    };
    for (const auto& c : cases) {
        // The same route is registered again with each case's reply before the command runs.
        h.server.on("GET", path, c.reply);
        auto e = error_of(h.run(cmd_list_user_groups, "list_user_groups", {{"email", "a@x"}}));
        EXPECT_EQ(e.kind(), c.kind) << c.reply.body;
        // An empty text here shows that the server's message, such as the 404 wording, is not
        // copied into UserNotFound.
        if (c.detail.empty()) {
            EXPECT_EQ(e.text(), "") << c.reply.body;
        } else {
            EXPECT_THAT(e.text(), HasSubstr(c.detail)) << c.reply.body;
        }
    }
}

TEST(AddUserToGroup, PostsOneTrimmedAddressAndReportsRefusals) {
    Harness h;
    const char* path = "api/v2.1/admin/groups/7/members/";
    // A success list holding the added member makes the command answer null.
    h.server.on("POST", path, raw_json(200, R"({"success": [{"email": "u@x", "role": "Member"}]})"));
    EXPECT_TRUE(result_of(h.run(cmd_add_user_to_group, "add_user_to_group", {{"groupId", 7}, {"email", " u@x\n"}}))
                    .is_null());
    // The form holds exactly one field: the address without its leading space and trailing
    // newline, with '@' sent as %40.
    EXPECT_EQ(h.server.last_request().body, "email=u%40x");

    // A 200 reply whose failed list names the member gives MemberAddRejected with the server's
    // error_msg. The name-conflict message gives GroupNameConflict. A role spelled in lowercase
    // gives UnknownServerData naming that role. The text is compared exactly, not as a substring.
    struct Case {
        FakeReply reply;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {FakeReply::status_only(403), ErrorKind::GroupManagementNotPermitted, ""},
        {FakeReply::error_msg(404, "Group 7 not found."), ErrorKind::GroupNotFound, ""},
        {raw_json(200, R"({"success": [], "failed": [{"email": "u@x", "error_msg": "Is already group member"}]})"),
         ErrorKind::MemberAddRejected, "Is already group member"},
        {FakeReply::error_msg(400, "There is already a group with that name."), ErrorKind::GroupNameConflict,
         "There is already a group with that name."},
        {raw_json(200, R"({"success": [{"email": "u@x", "role": "member"}]})"), ErrorKind::UnknownServerData, "member"},
    };
    for (const auto& c : cases) {
        h.server.on("POST", path, c.reply);
        auto e = error_of(h.run(cmd_add_user_to_group, "add_user_to_group", {{"groupId", 7}, {"email", "u@x"}}));
        EXPECT_EQ(e.kind(), c.kind) << c.reply.body;
        EXPECT_EQ(e.text(), c.detail) << c.reply.body;
    }

    // The log is cleared so that a count of zero proves the blank address never produced a
    // request.
    h.server.clear_requests();
    EXPECT_EQ(error_of(h.run(cmd_add_user_to_group, "add_user_to_group", {{"groupId", 7}, {"email", " "}})).kind(),
              ErrorKind::EmptyUsername);
    EXPECT_EQ(h.server.request_count(), 0u);
}

// The owner check runs before the address is examined: an empty address with isOwner true still
// gives LastOwnerRemoval, and only with isOwner false does the blank address give EmptyUsername.
TEST(RemoveUserFromGroup, OwnerFirstThenTrimThenDelete) {
    Harness h;
    EXPECT_EQ(error_of(h.run(cmd_remove_user_from_group, "remove_user_from_group",
                             {{"groupId", 7}, {"email", ""}, {"isOwner", true}}))
                  .kind(),
              ErrorKind::LastOwnerRemoval);
    EXPECT_EQ(error_of(h.run(cmd_remove_user_from_group, "remove_user_from_group",
                             {{"groupId", 7}, {"email", "  "}, {"isOwner", false}}))
                  .kind(),
              ErrorKind::EmptyUsername);
    // ".." stays ".." in a path segment; the client refuses to send it.
    EXPECT_EQ(error_of(h.run(cmd_remove_user_from_group, "remove_user_from_group",
                             {{"groupId", 7}, {"email", ".."}, {"isOwner", false}}))
                  .kind(),
              ErrorKind::InvalidUrl);
    // None of the three refusals above sent a request.
    EXPECT_EQ(h.server.request_count(), 0u);

    // The address goes into a path segment trimmed and with '@' encoded.
    const char* path = "api/v2.1/admin/groups/7/members/u%40x/";
    h.server.on("DELETE", path, FakeReply::json(200, {{"success", true}}));
    EXPECT_TRUE(result_of(h.run(cmd_remove_user_from_group, "remove_user_from_group",
                                {{"groupId", 7}, {"email", " u@x "}, {"isOwner", false}}))
                    .is_null());
    EXPECT_EQ(h.server.last_request().method, "DELETE");
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/groups/7/members/u%40x/");

    // The 403 and 404 replies are mapped to group errors; their texts are not checked.
    h.server.on("DELETE", path, FakeReply::status_only(403));
    EXPECT_EQ(error_of(h.run(cmd_remove_user_from_group, "remove_user_from_group",
                             {{"groupId", 7}, {"email", "u@x"}, {"isOwner", false}}))
                  .kind(),
              ErrorKind::GroupManagementNotPermitted);
    h.server.on("DELETE", path, FakeReply::status_only(404));
    EXPECT_EQ(error_of(h.run(cmd_remove_user_from_group, "remove_user_from_group",
                             {{"groupId", 7}, {"email", "u@x"}, {"isOwner", false}}))
                  .kind(),
              ErrorKind::GroupNotFound);
}

// A negative group id is put into the path as it is, not refused.
TEST(GroupLibraries, ListAndCountReadTheSameReply) {
    Harness h;
    // Rows that carry only permission still decode. Missing strings become "", a missing encrypted
    // becomes false, and the unknown extra key is dropped. A size of -1 comes out as 0. The
    // permission is passed through verbatim, whether "R", "" or "admin".
    h.server.on("GET", "api/v2.1/admin/groups/-1/libraries/", raw_json(200, R"({"libraries": [
        {"repo_id": "r1", "name": "Docs", "size": 1024, "shared_by_name": "Ann", "permission": "rw", "encrypted": true, "extra": 0},
        {"permission": "R", "size": -1},
        {"permission": ""},
        {"permission": "admin", "size": 0}]})"));
    auto out = result_of(h.run(cmd_list_group_libraries, "list_group_libraries", {{"groupId", -1}}));
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/groups/-1/libraries/");
    EXPECT_EQ(out.dump(),
              R"([{"repoId":"r1","name":"Docs","size":1024,"sharedByName":"Ann","permission":"rw","encrypted":true},)"
              R"({"repoId":"","name":"","size":0,"sharedByName":"","permission":"R","encrypted":false},)"
              R"({"repoId":"","name":"","size":0,"sharedByName":"","permission":"","encrypted":false},)"
              R"({"repoId":"","name":"","size":0,"sharedByName":"","permission":"admin","encrypted":false}])");
    // The count is the number of rows in the same reply, here 4.
    EXPECT_EQ(result_of(h.run(cmd_count_group_libraries, "count_group_libraries", {{"groupId", -1}})), 4);

    // A reply with no libraries key gives an empty list and a count of 0.
    h.server.on("GET", "api/v2.1/admin/groups/-1/libraries/", raw_json(200, "{}"));
    EXPECT_EQ(result_of(h.run(cmd_list_group_libraries, "list_group_libraries", {{"groupId", -1}})), Json::array());
    EXPECT_EQ(result_of(h.run(cmd_count_group_libraries, "count_group_libraries", {{"groupId", -1}})), 0);
}

// Each failing reply must fail the list and the count alike. A single row missing permission fails
// the whole reply. A string size, an integer encrypted and a fractional size are each type errors.
// A 400 keeps the raw JSON body in its text. Here 403 means AdminRightsRevoked, unlike
// UserManagementNotPermitted for user routes.
TEST(GroupLibraries, FailuresFailTheCountToo) {
    Harness h;
    const char* path = "api/v2.1/admin/groups/3/libraries/";
    struct Case {
        FakeReply reply;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {raw_json(200, R"({"libraries": [{"permission": "r"}, {"name": "x"}]})"), ErrorKind::UnexpectedResponse,
         "missing field `permission`"},
        {raw_json(200, R"({"libraries": [{"permission": "r", "size": "5"}]})"), ErrorKind::UnexpectedResponse,
         "invalid type: string"},
        {raw_json(200, R"({"libraries": [{"permission": "r", "encrypted": 1}]})"), ErrorKind::UnexpectedResponse,
         "expected a boolean"},
        {raw_json(200, R"({"libraries": [{"permission": "r", "size": 1.5}]})"), ErrorKind::UnexpectedResponse, "line 1"},
        {FakeReply::text(200, "\t<html>", "text/html"), ErrorKind::ResponseNotJson, ""},
        {FakeReply::error_msg(400, "bad"), ErrorKind::UnexpectedResponse, R"(HTTP 400: {"error_msg":"bad"})"},
        {FakeReply::status_only(403), ErrorKind::AdminRightsRevoked, ""},
        {FakeReply::status_only(404), ErrorKind::GroupNotFound, ""},
    };
    for (const auto& c : cases) {
        h.server.on("GET", path, c.reply);
        using Call = std::pair<CommandHandler, const char*>;
        // When the detail is empty, HasSubstr("") always matches, so those rows check only the
        // kind.
        for (auto [handler, name] : {Call{cmd_list_group_libraries, "list_group_libraries"},
                                     Call{cmd_count_group_libraries, "count_group_libraries"}}) {
            auto e = error_of(h.run(handler, name, {{"groupId", 3}}));
            EXPECT_EQ(e.kind(), c.kind) << name << " " << c.reply.body;
            EXPECT_THAT(e.text(), HasSubstr(c.detail)) << name << " " << c.reply.body;
        }
    }
}

// This test calls the client function directly, without a command handler, using the token "T".
TEST(UserSharedRepos, RepoListIsRequired) {
    FakeSeafile f;
    auto client = f.make_client("T").value();
    const char* path = "api/v2.1/admin/users/a%40x/beshared-repos/";
    // The second repo gives only an id, so its name and owner_name must default to "".
    f.on("GET", path, raw_json(200, R"({"repo_list": [{"id": "r1", "name": "Docs", "owner_name": "Ann"}, {"id": "r2"}]})"));
    auto repos = get_user_shared_repos(client, "a@x");
    ASSERT_TRUE(repos.ok()) << error_debug(repos.error());
    EXPECT_EQ(f.last_request().target, "/api/v2.1/admin/users/a%40x/beshared-repos/");
    ASSERT_EQ(repos.value().size(), 2u);
    EXPECT_EQ(repos.value()[0].name, "Docs");
    EXPECT_EQ(repos.value()[0].owner_name, "Ann");
    EXPECT_EQ(repos.value()[1].id, "r2");
    EXPECT_EQ(repos.value()[1].owner_name, "");

    // Unlike group_list and libraries, repo_list may not be missing, and an explicit null id fails
    // decoding. Both 403 and 404 map to user errors.
    struct Case {
        FakeReply reply;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {raw_json(200, R"({"repos": []})"), ErrorKind::UnexpectedResponse, "missing field `repo_list`"},
        {raw_json(200, R"({"repo_list": [{"id": null}]})"), ErrorKind::UnexpectedResponse, "invalid type: null"},
        {FakeReply::text(200, "<html>", "text/html"), ErrorKind::ResponseNotJson, ""},
        {FakeReply::status_only(403), ErrorKind::UserManagementNotPermitted, ""},
        {FakeReply::status_only(404), ErrorKind::UserNotFound, ""},
    };
    for (const auto& c : cases) {
        f.on("GET", path, c.reply);
        auto r = get_user_shared_repos(client, "a@x");
        // ASSERT stops the test before r.error() is read on an unexpected success.
        ASSERT_FALSE(r.ok()) << c.reply.body;
        EXPECT_EQ(r.error().kind(), c.kind) << c.reply.body;
        EXPECT_THAT(r.error().text(), HasSubstr(c.detail)) << c.reply.body;
    }
}

}  // namespace
}  // namespace palvoria::groups_test
