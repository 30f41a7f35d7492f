// Listing, searching, creating, renaming, transferring and deleting groups,
// through the command handlers against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.h"

namespace palvoria::groups_test {
namespace {

using ::testing::HasSubstr;

// Registered without a leading slash, while the recorded request target carries the slash and the
// query string.
const char* kGroupsPath = "api/v2.1/admin/groups/";

TEST(ListGroups, SendsThePageAsGivenAndEchoesOnlyThePageSize) {
    Harness h;
    h.server.on("GET", kGroupsPath, raw_json(200, R"({
        "groups": [{"id": 3, "name": "B", "owner": "o@x", "owner_name": "O", "created_at": "2024-01-02T03:04:05Z"},
                   {"id": 1}],
        "page_info": {"has_next_page": true, "current_page": 4}})"));
    // page and perPage go out as page and per_page.
    auto out = result_of(h.run(cmd_list_groups, "list_groups", {{"page", 3}, {"perPage", 25}}));
    EXPECT_EQ(h.server.last_request().method, "GET");
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/groups/?page=3&per_page=25");
    // Snake-case fields become camelCase, and a group with only an id gets empty strings and a
    // null createdAt. A Z timestamp is rewritten with a +00:00 offset. currentPage is the reply's
    // 4, not the requested 3, while perPage 25 comes from the arguments.
    EXPECT_EQ(out.dump(),
              R"({"groups":[{"id":3,"name":"B","owner":"o@x","ownerName":"O","createdAt":"2024-01-02T03:04:05+00:00"},)"
              R"({"id":1,"name":"","owner":"","ownerName":"","createdAt":null}],)"
              R"("hasNextPage":true,"currentPage":4,"perPage":25})");
}

TEST(ListGroups, PageSizeZeroWithoutGroupsAndWithoutPageInfo) {
    Harness h;
    // The first reply answers the first request and the second reply answers the next, so one
    // harness covers both outcomes.
    h.server.on_sequence("GET", kGroupsPath,
                         {raw_json(200, R"({"page_info": {"has_next_page": false, "current_page": 1}})"),
                          raw_json(200, R"({"groups": []})")});
    // A page size of zero is passed through unchanged, and a missing groups array reads as empty.
    auto out = result_of(h.run(cmd_list_groups, "list_groups", {{"page", 1}, {"perPage", 0}}));
    EXPECT_EQ(h.server.last_request().query, "page=1&per_page=0");
    EXPECT_EQ(out, Json::parse(R"({"groups":[],"hasNextPage":false,"currentPage":1,"perPage":0})"));

    // The second reply has groups but no page_info, which the list reader requires, so the whole
    // call fails instead of defaulting.
    auto e = error_of(h.run(cmd_list_groups, "list_groups", {{"page", 1}, {"perPage", 10}}));
    EXPECT_EQ(e.kind(), ErrorKind::UnexpectedResponse);
    EXPECT_THAT(e.text(), HasSubstr("missing field `page_info`"));
}

TEST(SearchGroups, SendsTheQueryUntrimmedAndEncoded) {
    Harness h;
    h.server.on("GET", kGroupsPath, raw_json(200, R"({"groups": [{"id": 9, "name": "a&b"}]})"));
    auto out = result_of(h.run(cmd_search_groups, "search_groups", {{"query", " a&b "}}));
    // The query is not trimmed: the spaces become '+' and '&' becomes %26, as in form encoding.
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/groups/?name=+a%26b+");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["id"], 9);
    EXPECT_EQ(out[0]["name"], "a&b");

    // An empty query is still sent, as an empty name parameter.
    out = result_of(h.run(cmd_search_groups, "search_groups", {{"query", ""}}));
    EXPECT_EQ(h.server.last_request().query, "name=");
}

TEST(GroupReads, StatusesOfTheReadCheck) {
    Harness h;
    struct Case {
        int status;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {400, ErrorKind::UnexpectedResponse, R"(HTTP 400: {"error_msg":"There is already a group with that name."})"},
        {401, ErrorKind::InvalidCredentials, ""},
        {403, ErrorKind::AdminRightsRevoked, ""},
        {404, ErrorKind::GroupNotFound, ""},
    };
    // Search and list get the same reply. On reads a 400 is not interpreted, so its body ends up
    // in an "HTTP 400:" detail, while 401, 403 and 404 carry no detail; the detail is checked for
    // search only.
    for (const auto& c : cases) {
        h.server.on("GET", kGroupsPath, FakeReply::error_msg(c.status, "There is already a group with that name."));
        auto e = error_of(h.run(cmd_search_groups, "search_groups", {{"query", "x"}}));
        EXPECT_EQ(e.kind(), c.kind) << c.status;
        EXPECT_EQ(e.text(), c.detail) << c.status;
        e = error_of(h.run(cmd_list_groups, "list_groups", {{"page", 1}, {"perPage", 1}}));
        EXPECT_EQ(e.kind(), c.kind) << c.status;
    }
    // A 200 whose body starts with markup after white space is ResponseNotJson, not a parse error.
    h.server.on("GET", kGroupsPath, FakeReply::text(200, "  <html>", "text/html"));
    EXPECT_EQ(error_of(h.run(cmd_search_groups, "search_groups", {{"query", "x"}})).kind(),
              ErrorKind::ResponseNotJson);
}

TEST(GroupCommands, NothingIsSentWithoutASession) {
    // false starts the harness without a session, so each listed handler must fail with
    // NotConnectedToServer.
    Harness h(false);
    struct Call {
        CommandHandler handler;
        const char* name;
        Json args;
    } calls[] = {
        {cmd_list_groups, "list_groups", {{"page", 1}, {"perPage", 25}}},
        {cmd_search_groups, "search_groups", {{"query", "a"}}},
        {cmd_create_group, "create_group", {{"input", {{"name", "T"}, {"owner", "o@x"}}}}},
        {cmd_rename_group, "rename_group", {{"groupId", 1}, {"newName", "T"}}},
        {cmd_transfer_group_owner, "transfer_group_owner", {{"groupId", 1}, {"newOwner", "o@x"}}},
        {cmd_delete_group, "delete_group", {{"groupId", 1}}},
        {cmd_count_group_libraries, "count_group_libraries", {{"groupId", 1}}},
        {cmd_list_group_libraries, "list_group_libraries", {{"groupId", 1}}},
        {cmd_list_group_members, "list_group_members", {{"groupId", 1}, {"page", 1}, {"perPage", 5}}},
        {cmd_add_group_members, "add_group_members", {{"groupId", 1}, {"emails", Json::array({"a@x"})}}},
        {cmd_remove_group_member, "remove_group_member", {{"groupId", 1}, {"email", "a@x"}, {"isOwner", false}}},
        {cmd_set_group_member_admin, "set_group_member_admin",
         {{"groupId", 1}, {"email", "a@x"}, {"isAdmin", true}, {"isOwner", false}}},
        {cmd_list_user_groups, "list_user_groups", {{"email", "a@x"}}},
        {cmd_add_user_to_group, "add_user_to_group", {{"groupId", 1}, {"email", "a@x"}}},
        {cmd_remove_user_from_group, "remove_user_from_group", {{"groupId", 1}, {"email", "a@x"}, {"isOwner", false}}},
    };
    for (auto& c : calls) {
        EXPECT_EQ(error_of(h.run(c.handler, c.name, c.args)).kind(), ErrorKind::NotConnectedToServer) << c.name;
    }
    // Checked once after all calls, so a handler that sent anything before failing would show
    // here.
    EXPECT_EQ(h.server.request_count(), 0u);
}

TEST(CreateGroup, SendsTheTrimmedNameAndOwner) {
    Harness h;
    h.server.on("POST", kGroupsPath,
                raw_json(201, R"({"id": 12, "name": "Team", "owner": "o@x", "owner_name": "Owner", "created_at": null})"));
    // Name and owner are trimmed, the unknown extra field is ignored, and the body is form-encoded
    // with '@' as %40.
    auto out = result_of(h.run(cmd_create_group, "create_group",
                               {{"input", {{"name", " Team "}, {"owner", " o@x "}, {"extra", 1}}}}));
    auto r = h.server.last_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v2.1/admin/groups/");
    EXPECT_EQ(r.body, "group_name=Team&group_owner=o%40x");
    // A null created_at stays null in the output.
    EXPECT_EQ(out.dump(), R"({"id":12,"name":"Team","owner":"o@x","ownerName":"Owner","createdAt":null})");
}

TEST(CreateGroup, AMissingOwnerIsUserNotFoundWithTheServersText) {
    Harness h;
    // For creation a 404 means the owner address was not found, not that a group is missing.
    h.server.on("POST", kGroupsPath, FakeReply::error_msg(404, "User nobody@x not found."));
    const auto out = h.run(cmd_create_group, "create_group", {{"input", {{"name", "Team"}, {"owner", "nobody@x"}}}});
    const auto* e = std::get_if<CommandError>(&out.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, "userNotFound");
    EXPECT_EQ(e->detail, "User nobody@x not found.");
    // message is a fixed phrase, a colon, a space and the server's text; code and detail are
    // checked separately.
    EXPECT_EQ(e->message, "nincs ilyen felhasználó a szerveren: User nobody@x not found.");

    // A long text is cut; other group writes keep their own 404.
    h.server.on("POST", kGroupsPath, FakeReply::error_msg(404, std::string(5000, 'x')));
    const auto cut = h.run(cmd_create_group, "create_group", {{"input", {{"name", "Team"}, {"owner", "o@x"}}}});
    ASSERT_TRUE(std::holds_alternative<CommandError>(cut.get()));
    // 5000 characters are cut to the first 300, followed by a single ellipsis character.
    EXPECT_EQ(std::get<CommandError>(cut.get()).detail, std::string(300, 'x') + "\u2026");
    h.server.on("PUT", "api/v2.1/admin/groups/5/", FakeReply::error_msg(404, "Group 5 not found."));
    // Rename keeps the group meaning of 404.
    EXPECT_EQ(error_of(h.run(cmd_rename_group, "rename_group", {{"groupId", 5}, {"newName", "T"}})).kind(),
              ErrorKind::GroupNotFound);
}

TEST(CreateGroup, InputsAreCheckedBeforeTheSessionAndNothingIsSent) {
    Harness connected;
    Harness offline(false);
    // The detail is the first refused character. When both name and owner are bad, as with a/b and
    // no-at-sign, the name error wins.
    struct Case {
        const char* name;
        const char* owner;
        ErrorKind kind;
        const char* detail;
    } cases[] = {
        {"   ", "o@x", ErrorKind::EmptyGroupName, ""},
        {"a/b", "o@x", ErrorKind::GroupNameHasDisallowedCharacter, "/"},
        {"a\tb", "o@x", ErrorKind::GroupNameHasDisallowedCharacter, "\t"},
        {"😀", "o@x", ErrorKind::GroupNameHasDisallowedCharacter, "😀"},
        {"a/b", "no-at-sign", ErrorKind::GroupNameHasDisallowedCharacter, "/"},
        {"Team", "no-at-sign", ErrorKind::InvalidEmail, ""},
        {"Team", "a@b@c", ErrorKind::InvalidEmail, ""},
    };
    // Running both harnesses shows the inputs are checked before the session: the offline one
    // reports the input error, not NotConnectedToServer.
    for (auto* h : {&connected, &offline}) {
        for (const auto& c : cases) {
            auto e = error_of(h->run(cmd_create_group, "create_group",
                                     {{"input", {{"name", c.name}, {"owner", c.owner}}}}));
            EXPECT_EQ(e.kind(), c.kind) << c.name << " / " << c.owner;
            EXPECT_EQ(e.text(), c.detail) << c.name;
        }
        // Neither harness's server receives a request.
        EXPECT_EQ(h->server.request_count(), 0u);
    }
    // Accepted names go through even without a dot in the owner's domain.
    for (const char* name : {"Équipe (2)_x-y.z'", "x²"}) {
        // Reaching NotConnectedToServer shows validation passed, both for these names and for an
        // owner whose domain has no dot.
        EXPECT_EQ(error_of(offline.run(cmd_create_group, "create_group",
                                       {{"input", {{"name", name}, {"owner", "o@localhost"}}}}))
                      .kind(),
                  ErrorKind::NotConnectedToServer)
            << name;
    }
}

TEST(CreateGroup, AnIllFormedInputIsAnArgumentError) {
    Harness h;
    // A missing owner, a non-string owner, or an input that is not an object throws ArgsError out
    // of run instead of returning a CommandError.
    for (const auto& input : {Json{{"name", "T"}}, Json{{"name", "T"}, {"owner", 5}}, Json("T")}) {
        EXPECT_THROW(h.run(cmd_create_group, "create_group", {{"input", input}}), ArgsError) << input.dump();
    }
    // Checks that the message names the absent field; ADD_FAILURE fires only if nothing is thrown.
    try {
        h.run(cmd_create_group, "create_group", {{"input", {{"owner", "o@x"}}}});
        ADD_FAILURE();
    } catch (const ArgsError& e) {
        EXPECT_THAT(e.what(), HasSubstr("missing field `name`"));
    }
    EXPECT_EQ(h.server.request_count(), 0u);
}

TEST(GroupWrites, StatusesOfTheWriteCheck) {
    Harness h;
    // On writes a 400 is matched on the server's sentence: the known conflict and invalid-name
    // texts get their own kinds, and any other 400 keeps its text without an HTTP prefix. A 403
    // drops the server's text.
    struct Case {
        FakeReply reply;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {FakeReply::error_msg(400, "There is already a group with that name."), ErrorKind::GroupNameConflict,
         "There is already a group with that name."},
        {FakeReply::error_msg(400, "Name can only contain letters."), ErrorKind::InvalidGroupName,
         "Name can only contain letters."},
        {FakeReply::error_msg(400, "Something else."), ErrorKind::UnexpectedResponse, "Something else."},
        {FakeReply::text(400, "plain words"), ErrorKind::UnexpectedResponse, "plain words"},
        {FakeReply::status_only(401), ErrorKind::InvalidCredentials, ""},
        {FakeReply::error_msg(403, "Permission denied."), ErrorKind::AdminRightsRevoked, ""},
        {FakeReply::error_msg(404, "Group 7 not found."), ErrorKind::GroupNotFound, ""},
        {FakeReply::html(502), ErrorKind::UnexpectedResponse, "HTTP 502: HTML"},
    };
    for (const auto& c : cases) {
        h.server.on("POST", kGroupsPath, c.reply);
        // Rename and transfer both PUT to the same group path, so a single registration serves
        // both.
        h.server.on("PUT", "api/v2.1/admin/groups/7/", c.reply);
        h.server.on("DELETE", "api/v2.1/admin/groups/7/", c.reply);
        std::vector<CommandOutcome> outcomes;
        outcomes.push_back(h.run(cmd_create_group, "create_group", {{"input", {{"name", "T"}, {"owner", "o@x"}}}}));
        outcomes.push_back(h.run(cmd_rename_group, "rename_group", {{"groupId", 7}, {"newName", "T"}}));
        outcomes.push_back(h.run(cmd_transfer_group_owner, "transfer_group_owner", {{"groupId", 7}, {"newOwner", "o@x"}}));
        outcomes.push_back(h.run(cmd_delete_group, "delete_group", {{"groupId", 7}}));
        // A 404 on creation names the missing owner (see CreateGroup below).
        if (c.reply.status == 404) outcomes.erase(outcomes.begin());
        for (const auto& o : outcomes) {
            auto e = error_of(o);
            EXPECT_EQ(e.kind(), c.kind) << c.reply.status << " " << c.reply.body;
            EXPECT_EQ(e.text(), c.detail) << c.reply.status << " " << c.reply.body;
        }
    }
}

TEST(RenameAndTransfer, PutOneFieldToTheGroupsPath) {
    Harness h;
    // A negative id goes into the path unchanged.
    h.server.on("PUT", "api/v2.1/admin/groups/-4/",
                raw_json(200, R"({"id": -4, "name": "Új név", "owner": "n@x", "owner_name": "N"})"));
    auto renamed = result_of(h.run(cmd_rename_group, "rename_group", {{"groupId", -4}, {"newName", "  Új név "}}));
    // The new name is trimmed, its UTF-8 bytes are percent-escaped, and the inner space becomes
    // '+'.
    EXPECT_EQ(h.server.last_request().body, "name=%C3%9Aj+n%C3%A9v");
    EXPECT_EQ(renamed["name"], "Új név");

    auto moved = result_of(h.run(cmd_transfer_group_owner, "transfer_group_owner",
                                 {{"groupId", -4}, {"newOwner", "\tn@x "}}));
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/groups/-4/");
    EXPECT_EQ(h.server.last_request().body, "new_owner=n%40x");
    EXPECT_EQ(moved["owner"], "n@x");
    EXPECT_EQ(moved["ownerName"], "N");

    // Clearing the recorded requests makes the count below cover only the two refused calls.
    h.server.clear_requests();
    EXPECT_EQ(error_of(h.run(cmd_transfer_group_owner, "transfer_group_owner", {{"groupId", 1}, {"newOwner", "a@b@c"}}))
                  .kind(),
              ErrorKind::InvalidEmail);
    // Rename applies the group name rule, so the detail is the refused character.
    EXPECT_EQ(error_of(h.run(cmd_rename_group, "rename_group", {{"groupId", 1}, {"newName", "a&b"}})).text(), "&");
    EXPECT_EQ(h.server.request_count(), 0u);

    h.server.on("PUT", "api/v2.1/admin/groups/-4/", FakeReply::text(200, " <html>", "text/html"));
    EXPECT_EQ(error_of(h.run(cmd_rename_group, "rename_group", {{"groupId", -4}, {"newName", "x"}})).kind(),
              ErrorKind::ResponseNotJson);
    // A 200 whose JSON lacks id is still an UnexpectedResponse.
    h.server.on("PUT", "api/v2.1/admin/groups/-4/", raw_json(200, "{}"));
    auto e = error_of(h.run(cmd_rename_group, "rename_group", {{"groupId", -4}, {"newName", "x"}}));
    EXPECT_EQ(e.kind(), ErrorKind::UnexpectedResponse);
    EXPECT_THAT(e.text(), HasSubstr("missing field `id`"));
}

TEST(DeleteGroup, SucceedsOn200And201Only) {
    Harness h;
    const char* path = "api/v2.1/admin/groups/7/";
    // Both 200 and 201 succeed and the command returns null; the DELETE carries no body.
    for (int status : {200, 201}) {
        h.server.on("DELETE", path, FakeReply::json(status, {{"success", true}}));
        EXPECT_TRUE(result_of(h.run(cmd_delete_group, "delete_group", {{"groupId", 7}})).is_null()) << status;
        EXPECT_EQ(h.server.last_request().method, "DELETE");
        EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/groups/7/");
        EXPECT_EQ(h.server.last_request().body, "");
    }
    // 204 is not counted as success, and its empty body is reported as "empty" after the status.
    h.server.on("DELETE", path, FakeReply::status_only(204));
    auto e = error_of(h.run(cmd_delete_group, "delete_group", {{"groupId", 7}}));
    EXPECT_EQ(e.kind(), ErrorKind::UnexpectedResponse);
    EXPECT_EQ(e.text(), "HTTP 204: empty");
}

}  // namespace
}  // namespace palvoria::groups_test
