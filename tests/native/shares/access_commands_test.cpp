// list_user_access and list_share_map through their handlers against the
// fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "support/recording_channel.h"

namespace palvoria::shares_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds the reply body for the owned-libraries request; repos is spliced in as raw JSON text, so
// it must be a valid JSON array.
Json owner_reply(const std::string& repos) {
    return Json::parse(R"({"name": "x", "repos": )" + repos + "}");
}

// The command sends its requests one at a time in a fixed order: owned libraries, then libraries
// shared with the user, then one shares lookup for each of those libraries. After that it asks for
// the user's groups and sends one library lookup for each group, in listed order. The email is
// trimmed, including a no-break space, before it is percent-encoded.
TEST(ListUserAccess, RequestsOneAfterTheOtherInOrderAndMerges) {
    Harness h;
    h.server.on("GET", "api/v2.1/admin/libraries/",
                FakeReply::json(200, owner_reply(R"([{"id": "L1", "name": "Mine", "owner_name": "Ann", "status": "normal"}])")));
    h.server.on("GET", "api/v2.1/admin/users/a%40x/beshared-repos/",
                raw_json(200, R"({"repo_list": [{"id": "L2", "name": "Theirs", "owner_name": "Bob"},
                                                {"id": "L3", "name": "Gone", "owner_name": "Cy"}]})"));
    h.server.on("GET", "api/v2.1/admin/shares/", [](const RecordedRequest& r) {
        // L3's lookup fails, so its path has a null permission. For every other library, "A@x"
        // does not equal "a@x", so only the second entry matches and gives "r".
        if (r.query_value("repo_id") == "L3") return FakeReply::error_msg(404, "Library not found.");
        return raw_json(200, R"([{"user_email":"A@x","permission":"admin","is_admin":false},
                                 {"user_email":"a@x","permission":"r","is_admin":false}])");
    });
    // Group 9's role is Owner, which makes its path's isGroupOwner true; group 4's library lookup
    // fails below and lands in groupErrors.
    h.server.on("GET", "api/v2.1/admin/users/a%40x/groups/",
                raw_json(200, R"({"group_list": [{"id": 9, "name": "Team", "owner_email": "a@x", "role": "Owner"},
                                                 {"id": 4, "name": "Broken", "owner_email": "b@x", "role": "Member"}]})"));
    h.server.on("GET", "api/v2.1/admin/groups/9/libraries/",
                raw_json(200, R"({"libraries": [{"repo_id": "L1", "name": "Mine", "shared_by_name": "Ann", "permission": "rw"}]})"));
    h.server.on("GET", "api/v2.1/admin/groups/4/libraries/", FakeReply::error_msg(404, "Group not found."));

    auto out = result_of(h.run(cmd_list_user_access, "list_user_access", {{"email", " a@x\u00a0"}}));
    std::vector<std::string> targets;
    for (const auto& r : h.server.requests()) targets.push_back(r.target);
    // Recorded targets carry a leading '/' and the query string. L1 gets no shares lookup, because
    // only libraries shared with the user are looked up.
    EXPECT_THAT(targets, ElementsAre("/api/v2.1/admin/libraries/?owner=a%40x",
                                     "/api/v2.1/admin/users/a%40x/beshared-repos/",
                                     "/api/v2.1/admin/shares/?repo_id=L2&share_type=user&path=%2F",
                                     "/api/v2.1/admin/shares/?repo_id=L3&share_type=user&path=%2F",
                                     "/api/v2.1/admin/users/a%40x/groups/",
                                     "/api/v2.1/admin/groups/9/libraries/",
                                     "/api/v2.1/admin/groups/4/libraries/"));
    // Libraries keep first-seen order. L1, owned and also reached through group 9, has "owner" as
    // its strongest. L2's only path is "r", so "exactly". L3's only permission is unknown, so
    // "unknown".
    EXPECT_EQ(out["libraries"].dump(),
              R"([{"repoId":"L1","name":"Mine","ownerName":"Ann","paths":[{"kind":"owned"},)"
              R"({"kind":"viaGroup","groupId":9,"groupName":"Team","permission":"rw","isGroupOwner":true}],)"
              R"("strongest":{"kind":"owner"}},)"
              R"({"repoId":"L2","name":"Theirs","ownerName":"Bob","paths":[{"kind":"directShare","permission":"r"}],)"
              R"("strongest":{"kind":"exactly","permission":"r"}},)"
              R"({"repoId":"L3","name":"Gone","ownerName":"Cy","paths":[{"kind":"directShare","permission":null}],)"
              R"("strongest":{"kind":"unknown"}}])");
    EXPECT_EQ(out["permissionLookupError"]["code"], "libraryNotFound");
    ASSERT_EQ(out["groupErrors"].size(), 1u);
    EXPECT_EQ(out["groupErrors"][0]["groupId"], 4);
    EXPECT_EQ(out["groupErrors"][0]["error"]["code"], "groupNotFound");
    // Sources that succeeded report null rather than leaving their key out.
    EXPECT_EQ(out["ownedError"], nullptr);
    EXPECT_EQ(out["besharedError"], nullptr);
    EXPECT_EQ(out["groupsError"], nullptr);
}

TEST(ListUserAccess, UnreachableSourcesKeepTheOthers) {
    Harness h;
    h.server.on("GET", "api/v2.1/admin/libraries/", FakeReply::error_msg(403, "no"));
    h.server.on("GET", "api/v2.1/admin/users/a%40x/beshared-repos/", FakeReply::error_msg(404, "User not found"));
    // A group entry with no name and an unrecognised role makes the whole groups source fail, so
    // no per-group requests follow.
    h.server.on("GET", "api/v2.1/admin/users/a%40x/groups/",
                raw_json(200, R"({"group_list": [{"id": 1, "owner_email": "o@x", "role": "Chief"}]})"));
    auto out = result_of(h.run(cmd_list_user_access, "list_user_access", {{"email", "a@x"}}));
    EXPECT_EQ(out["ownedError"]["code"], "adminRightsRevoked");
    EXPECT_EQ(out["besharedError"]["code"], "userNotFound");
    EXPECT_EQ(out["groupsError"]["code"], "unknownServerData");
    EXPECT_EQ(out["libraries"], Json::array());
    // Owned, beshared and groups are the only three requests; with beshared and groups failing, no
    // per-library or per-group lookups are made.
    EXPECT_EQ(h.server.request_count(), 3u);
}

TEST(ListUserAccess, WithoutASessionAndWithABlankAddress) {
    // false builds the harness without a server session.
    Harness h(false);
    auto out = result_of(h.run(cmd_list_user_access, "list_user_access", {{"email", "a@x"}}));
    EXPECT_EQ(out.dump(),
              R"({"libraries":[],)"
              R"("ownedError":{"code":"notConnectedToServer","message":"nincs élő kapcsolat egyetlen szerverrel sem","detail":null},)"
              R"("besharedError":{"code":"notConnectedToServer","message":"nincs élő kapcsolat egyetlen szerverrel sem","detail":null},)"
              R"("groupsError":{"code":"notConnectedToServer","message":"nincs élő kapcsolat egyetlen szerverrel sem","detail":null},)"
              R"("groupErrors":[],"permissionLookupError":null})");
    // A blank email made of spaces and an em space fails the whole command with EmptyUsername,
    // even with no session; the per-source errors above do not replace it.
    EXPECT_EQ(error_of(h.run(cmd_list_user_access, "list_user_access", {{"email", " \u2003 "}})).kind(),
              ErrorKind::EmptyUsername);

    // A dot segment in the address never reaches the server.
    h.connect();
    // ".." only goes into the query of the owned lookup. The beshared and groups lookups put the
    // email in the path, so they fail with invalidUrl before any request is sent.
    out = result_of(h.run(cmd_list_user_access, "list_user_access", {{"email", ".."}}));
    EXPECT_EQ(out["besharedError"]["code"], "invalidUrl");
    EXPECT_EQ(out["groupsError"]["code"], "invalidUrl");
    for (const auto& r : h.server.requests()) EXPECT_THAT(r.target, HasSubstr("?owner=.."));
}

TEST(ListShareMapCommand, NoSessionSendsNoProgressAndTheMapTravelsWhole) {
    Harness h(false);
    auto channel = std::make_shared<testing::RecordingChannel>();
    // Only channel id 7 resolves to the recording channel; the argument "__CHANNEL__:7" names that
    // id.
    ChannelFactory channels = [channel](std::uint32_t id) -> std::shared_ptr<ChannelSink> {
        return id == 7 ? channel : nullptr;
    };
    auto e = error_of(h.run(cmd_list_share_map, "list_share_map", {{"onProgress", "__CHANNEL__:7"}}, channels));
    EXPECT_EQ(e.kind(), ErrorKind::NotConnectedToServer);
    EXPECT_TRUE(channel->texts().empty());
    // An arguments object without onProgress is rejected with a message that names the field.
    EXPECT_THAT(args_error_of(cmd_list_share_map, h, "list_share_map", Json::object()), HasSubstr("onProgress"));

    h.connect();
    // One library and has_next_page false make a single page, which matches librariesScanned 1;
    // library_json supplies the owner fields seen in the expected row.
    h.server.on("GET", "api/v2.1/admin/libraries/",
                FakeReply::json(200, {{"repos", Json::array({testing::library_json({"r1", "Docs"})})},
                                      {"page_info", {{"has_next_page", false}}}}));
    // The group share lookup is empty, so the one row is the user share, with groupName null.
    h.server.on("GET", "api/v2.1/admin/shares/", [](const RecordedRequest& r) {
        if (r.query_value("share_type") == "group") return raw_json(200, "[]");
        return raw_json(200, R"([{"user_email":"a@x","user_name":"Ann","permission":"rw","is_admin":false}])");
    });
    auto out = result_of(h.run(cmd_list_share_map, "list_share_map", {{"onProgress", "__CHANNEL__:7"}}, channels));
    EXPECT_EQ(out.dump(),
              R"({"rows":[{"repoId":"r1","repoName":"Docs","owner":"owner@example.org","ownerName":"Owner",)"
              R"("ownerContactEmail":"contact@example.org","groupName":null,)"
              R"("target":{"kind":"user","email":"a@x","name":"Ann"},"permission":"rw"}],)"
              R"("librariesScanned":1,"truncated":false,"failures":[]})");
    auto texts = channel->texts();
    // Progress opens with a phase event whose total is null and ends with an advance event whose
    // done is 2.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), R"({"event":"phase","data":{"key":"shareMap.libraries","total":null}})");
    EXPECT_EQ(texts.back(), R"({"event":"advance","data":{"done":2}})");
}

}  // namespace
}  // namespace palvoria::shares_test
