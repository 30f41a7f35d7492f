// The shares endpoint: its reader and status check, and the three library
// share commands against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/admin_shares.h"
#include "harness.h"

namespace palvoria::shares_test {
namespace {

using ::testing::HasSubstr;

// Tests the admin shares endpoint from the bottom up. parse_shares and parse_share turn reply
// bodies into share records, check_share_response maps HTTP statuses and error texts to error
// kinds, and share_target_params and the permission reader check inputs. The request builders
// produce list paths and removal forms, and the list, update and revoke library-share commands
// then run through the Harness against the fake server. Routes are keyed by method and the kShares
// prefix, and a test re-registers a route to swap the reply before its next call. kShares carries
// no leading slash, while recorded request targets start with one.
const char* kShares = "api/v2.1/admin/shares/";

// Traced record by record: is_admin true makes the permission "admin" whatever the field says; a
// missing or null user_name becomes an empty name; an unknown key such as "extra" is ignored; a
// record with both user_email and group_id is read as a user target; a null user_email with a
// group_id gives a group, with the negative id -7 kept; and an empty permission stays empty text.
TEST(ShareReader, RecordsBecomeTargetsAndPermissions) {
    auto shares = parse_shares(R"([
        {"user_email": "a@x", "user_name": "A", "permission": "rw", "is_admin": true},
        {"user_email": "b@x", "permission": "cloud-edit", "is_admin": false, "extra": [1]},
        {"user_email": "c@x", "user_name": null, "group_id": 5, "group_name": "G", "permission": "r", "is_admin": false},
        {"group_id": -7, "permission": "", "is_admin": false, "user_email": null}
    ])");
    ASSERT_TRUE(shares.ok()) << error_debug(shares.error());
    Json out = Json::array();
    for (const auto& e : shares.value()) out.push_back(to_json(e));
    EXPECT_EQ(out.dump(),
              R"([{"target":{"kind":"user","email":"a@x","name":"A"},"permission":"admin"},)"
              R"({"target":{"kind":"user","email":"b@x","name":""},"permission":"cloud-edit"},)"
              R"({"target":{"kind":"user","email":"c@x","name":""},"permission":"r"},)"
              R"({"target":{"kind":"group","id":-7,"name":""},"permission":""}])");
    // "cloud-edit" is not one of the recognised words, so its kind is Other, while the output
    // above shows its text kept unchanged.
    EXPECT_EQ(shares.value()[1].permission.kind(), SharePermission::Kind::Other);
}

// Every case fails the whole reply, even where an earlier record is good, as in the first case. A
// record with neither user_email nor group_id is UnknownServerData, and its detail names both
// fields. Type faults, a missing is_admin, a fractional id, an id one past the largest signed
// 64-bit value, a duplicate key, a non-array top level and trailing text are UnexpectedResponse. A
// body that is not JSON at all is ResponseNotJson. An empty detail_part matches any text.
TEST(ShareReader, OneBadRecordFailsTheWholeReply) {
    struct Case {
        const char* body;
        ErrorKind kind;
        const char* detail_part;
    } cases[] = {
        {R"([{"user_email":"a@x","permission":"r","is_admin":false},{"permission":"r","is_admin":false}])",
         ErrorKind::UnknownServerData, "user_email, group_id"},
        {R"([{"user_email":"a@x","permission":"r"}])", ErrorKind::UnexpectedResponse, "missing field `is_admin`"},
        {R"([{"user_email":"a@x","permission":null,"is_admin":false}])", ErrorKind::UnexpectedResponse,
         "invalid type: null"},
        {R"([{"group_id":"5","permission":"r","is_admin":false}])", ErrorKind::UnexpectedResponse, "invalid type"},
        {R"([{"group_id":1.5,"permission":"r","is_admin":false}])", ErrorKind::UnexpectedResponse, ""},
        {R"([{"group_id":9223372036854775808,"permission":"r","is_admin":false}])", ErrorKind::UnexpectedResponse, ""},
        {R"([{"group_id":1,"group_id":2,"permission":"r","is_admin":false}])", ErrorKind::UnexpectedResponse,
         "duplicate field `group_id`"},
        {R"({"user_email":"a@x","permission":"r","is_admin":false})", ErrorKind::UnexpectedResponse, "sequence"},
        {R"([] x)", ErrorKind::UnexpectedResponse, "line 1"},
        {"\n\n  <html><body>login</body></html>", ErrorKind::ResponseNotJson, ""},
    };
    for (const auto& c : cases) {
        auto r = parse_shares(c.body);
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().kind(), c.kind) << c.body;
        EXPECT_THAT(r.error().text(), HasSubstr(c.detail_part)) << c.body;
    }
    // Whitespace around the array is accepted, and an empty array is a valid empty list rather
    // than an error.
    auto empty = parse_shares(" [] \n");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
    // The single-record reader applies the same missing-target rule, and here the detail is
    // checked exactly rather than as a substring.
    auto single = parse_share(R"({"permission":"r","is_admin":false})");
    ASSERT_FALSE(single.ok());
    EXPECT_EQ(single.error().kind(), ErrorKind::UnknownServerData);
    EXPECT_EQ(single.error().text(), "user_email, group_id");
}

// For 400, the error_msg decides the kind: only "permission invalid." becomes
// InvalidSharePermission, and other texts are UnexpectedResponse. For 404, "User …"/"Group … not
// found." give ShareTargetNotFound with the message as detail. This match is case-sensitive, so
// lowercase "user" falls through to LibraryNotFound, as an empty body does. Other statuses carry
// "HTTP <status>: <body>", with an HTML body shortened to "HTML".
TEST(ShareStatusCheck, StatusesAndErrorTexts) {
    struct Case {
        int status;
        std::string body;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {400, R"({"error_msg":"permission invalid."})", ErrorKind::InvalidSharePermission, "permission invalid."},
        {400, R"({"error_msg":"repo_id invalid."})", ErrorKind::UnexpectedResponse, "repo_id invalid."},
        {401, "", ErrorKind::InvalidCredentials, ""},
        {402, "nope", ErrorKind::UnexpectedResponse, "HTTP 402: nope"},
        {403, R"({"error_msg":"Permission denied."})", ErrorKind::ShareManagementNotPermitted, ""},
        {404, R"({"error_msg":"Folder / not found."})", ErrorKind::FolderNotFound, ""},
        {404, R"({"error_msg":"User a@x not found."})", ErrorKind::ShareTargetNotFound, "User a@x not found."},
        {404, R"({"error_msg":"user a@x not found."})", ErrorKind::LibraryNotFound, ""},
        {404, R"({"error_msg":"Group 7 not found."})", ErrorKind::ShareTargetNotFound, "Group 7 not found."},
        {404, R"({"error_msg":"Shared items not found"})", ErrorKind::ShareNotFound, ""},
        {404, R"({"error_msg":"Library abc not found."})", ErrorKind::LibraryNotFound, ""},
        {404, "", ErrorKind::LibraryNotFound, ""},
        {500, "<html>oops</html>", ErrorKind::UnexpectedResponse, "HTTP 500: HTML"},
    };
    for (const auto& c : cases) {
        Reply reply;
        reply.status = static_cast<std::uint16_t>(c.status);
        reply.body = c.body;
        auto r = check_share_response(reply);
        ASSERT_FALSE(r.ok()) << c.status << " " << c.body;
        EXPECT_EQ(r.error().kind(), c.kind) << c.status << " " << c.body;
        EXPECT_EQ(r.error().text(), c.detail) << c.status << " " << c.body;
    }
    // A success status passes the body through unchanged for the caller to parse; 201 counts as
    // success here.
    Reply created;
    created.status = 201;
    created.body = "[]";
    EXPECT_EQ(check_share_response(created).value(), "[]");
}

// kind must be exactly "group" or "user"; otherwise the detail is the given kind text, so an empty
// kind gives an empty detail. A group needs an id (detail "id") and a user needs an email (detail
// "email"). A field belonging to the other kind is ignored, as the id 3 on a user shows. The email
// is trimmed of Unicode spaces such as U+00A0 and U+3000, and an all-blank email is EmptyUsername.
// ErrorKind::Other in the success rows is never checked.
TEST(ShareTargetParams, InputRules) {
    struct Case {
        ShareTargetInput input;
        std::optional<ShareTarget> target;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {{"group", std::nullopt, 7}, ShareTarget::group(7), ErrorKind::Other, ""},
        {{"group", "a@x", std::nullopt}, std::nullopt, ErrorKind::InvalidRequestData, "id"},
        {{"user", std::nullopt, 3}, std::nullopt, ErrorKind::InvalidRequestData, "email"},
        {{"user", " \u00a0\t", std::nullopt}, std::nullopt, ErrorKind::EmptyUsername, ""},
        {{"user", " a@x\u3000", 3}, ShareTarget::user("a@x"), ErrorKind::Other, ""},
        {{"User", "a@x", std::nullopt}, std::nullopt, ErrorKind::InvalidRequestData, "User"},
        {{"", "a@x", std::nullopt}, std::nullopt, ErrorKind::InvalidRequestData, ""},
    };
    for (const auto& c : cases) {
        auto r = share_target_params(c.input);
        if (c.target) {
            ASSERT_TRUE(r.ok()) << c.input.kind;
            EXPECT_EQ(r.value(), *c.target);
        } else {
            ASSERT_FALSE(r.ok()) << c.input.kind;
            EXPECT_EQ(r.error().kind(), c.kind) << c.input.kind;
            EXPECT_EQ(r.error().text(), c.detail) << c.input.kind;
        }
    }
    // Each word round-trips exactly, including unknown, upper-case and space-padded words, so the
    // permission keeps its original text rather than a normalised form.
    for (const char* word : {"r", "rw", "admin", "", "R", " rw", "cloud-edit"}) {
        EXPECT_EQ(permission_text(parse_share_permission(word)), word);
    }
}

// The repo id is form-encoded (space as '+', '/' as %2F), and path is the root "/" encoded as %2F.
TEST(ShareRequests, ListPathsAndRemovalForms) {
    Harness h;
    auto client = h.client();
    EXPECT_EQ(shares_query_path("a b/c", ShareType::User),
              "api/v2.1/admin/shares/?repo_id=a+b%2Fc&share_type=user&path=%2F");
    h.server.on("GET", kShares, raw_json(200, "[]"));
    ASSERT_TRUE(get_group_shares(client, "r1").ok());
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/shares/?repo_id=r1&share_type=group&path=%2F");

    // Removal is a DELETE with a form body in the order repo_id, path, share_type, share_to. A
    // group is sent by its decimal id alone, and the group name "ignored" never appears in the
    // body.
    h.server.on("DELETE", kShares, raw_json(200, R"({"success":true})"));
    ASSERT_TRUE(delete_share(client, "r1", ShareTarget::group(7, "ignored")).ok());
    auto r = h.server.last_request();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.target, "/api/v2.1/admin/shares/");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.body, "repo_id=r1&path=%2F&share_type=group&share_to=7");

    // A negative group id goes out as-is, sign included.
    ASSERT_TRUE(delete_share(client, "r1", ShareTarget::group(-3)).ok());
    EXPECT_EQ(h.server.last_request().body, "repo_id=r1&path=%2F&share_type=group&share_to=-3");
    // Emails are form-encoded too: '+' becomes %2B and '@' becomes %40, so the server cannot read
    // the '+' as a space.
    ASSERT_TRUE(delete_share(client, "r1", ShareTarget::user("A+b@x.org")).ok());
    EXPECT_EQ(h.server.last_request().body, "repo_id=r1&path=%2F&share_type=user&share_to=A%2Bb%40x.org");

    // Only a JSON success is a removal: neither an empty body nor a sign-in page answering 200.
    h.server.on("DELETE", kShares, FakeReply::text(200, ""));
    auto empty = delete_share(client, "r1", ShareTarget::group(7));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind(), ErrorKind::ResponseNotJson);
    h.server.on("DELETE", kShares, FakeReply::html(200));
    auto html = delete_share(client, "r1", ShareTarget::group(7));
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error().kind(), ErrorKind::ResponseNotJson);
    // A 404 on removal goes through the same status check, and "Shared items not found" becomes
    // ShareNotFound.
    h.server.on("DELETE", kShares, FakeReply::error_msg(404, "Shared items not found"));
    EXPECT_EQ(delete_share(client, "r1", ShareTarget::group(7)).error().kind(), ErrorKind::ShareNotFound);
}

// The command trims repoId, including the em space U+2003, then reads the user list and after it
// the group list. Each list keeps the server's order (b@x before a@x), and both error fields are
// null when both reads succeed.
TEST(ListLibraryShares, BothListsInOrderOneReadAfterTheOther) {
    Harness h;
    h.server.on("GET", kShares, [](const RecordedRequest& r) {
        if (r.query_value("share_type") == "user") {
            return raw_json(200, R"([{"user_email":"b@x","user_name":"B","permission":"r","is_admin":false},
                                    {"user_email":"a@x","permission":"rw","is_admin":true}])");
        }
        return raw_json(200, R"([{"group_id":12,"group_name":"T","permission":"rw","is_admin":false}])");
    });
    // Harness::run passes the arguments through JSON text first, as the shell would receive them.
    auto out = result_of(h.run(cmd_list_library_shares, "list_library_shares", {{"repoId", "\u2003r1 "}}));
    EXPECT_EQ(out.dump(),
              R"({"users":[{"target":{"kind":"user","email":"b@x","name":"B"},"permission":"r"},)"
              R"({"target":{"kind":"user","email":"a@x","name":""},"permission":"admin"}],)"
              R"("groups":[{"target":{"kind":"group","id":12,"name":"T"},"permission":"rw"}],)"
              R"("usersError":null,"groupsError":null})");
    // Exactly two requests are made, and the user read comes first.
    auto log = h.server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/api/v2.1/admin/shares/?repo_id=r1&share_type=user&path=%2F");
    EXPECT_EQ(log[1].target, "/api/v2.1/admin/shares/?repo_id=r1&share_type=group&path=%2F");
}

// A failed read puts an error object in its own error field and leaves its list empty, while the
// other list is still filled. The error is serialised with a camelCase code, and detail is null
// when the kind has none.
TEST(ListLibraryShares, ReadsFailIndependently) {
    Harness h;
    h.server.on("GET", kShares, [](const RecordedRequest& r) {
        if (r.query_value("share_type") == "user") return FakeReply::error_msg(403, "Permission denied.");
        return raw_json(200, R"([{"group_id":3,"permission":"r","is_admin":false}])");
    });
    auto out = result_of(h.run(cmd_list_library_shares, "list_library_shares", {{"repoId", "r1"}}));
    EXPECT_EQ(out["users"], Json::array());
    EXPECT_EQ(out["usersError"]["code"], "shareManagementNotPermitted");
    EXPECT_EQ(out["usersError"]["detail"], nullptr);
    EXPECT_EQ(out["groups"].size(), 1u);
    EXPECT_EQ(out["groupsError"], nullptr);

    // The second read sees a broken record; the first stays good.
    h.server.on("GET", kShares, [](const RecordedRequest& r) {
        // The same route is re-registered: users now succeed and the group record lacks both
        // target fields.
        if (r.query_value("share_type") == "user") return raw_json(200, "[]");
        return raw_json(200, R"([{"permission":"r","is_admin":false}])");
    });
    out = result_of(h.run(cmd_list_library_shares, "list_library_shares", {{"repoId", "r1"}}));
    EXPECT_EQ(out["usersError"], nullptr);
    // A parse failure reaches the error field with its detail text, here the two missing field
    // names.
    EXPECT_EQ(out["groupsError"]["code"], "unknownServerData");
    EXPECT_EQ(out["groupsError"]["detail"], "user_email, group_id");
}

// With no session, the list command still returns a result, with both lists empty and both errors
// notConnectedToServer. Update and revoke fail outright with NotConnectedToServer.
TEST(LibraryShareCommands, WithoutASessionAndWithBadArguments) {
    Harness h(false);
    auto out = result_of(h.run(cmd_list_library_shares, "list_library_shares", {{"repoId", "r1"}}));
    EXPECT_EQ(out["users"], Json::array());
    EXPECT_EQ(out["groups"], Json::array());
    EXPECT_EQ(out["usersError"]["code"], "notConnectedToServer");
    EXPECT_EQ(out["groupsError"]["code"], "notConnectedToServer");

    Json user = {{"kind", "user"}, {"email", "a@x"}};
    EXPECT_EQ(error_of(h.run(cmd_update_library_share, "update_library_share",
                             {{"repoId", "r1"}, {"target", user}, {"permission", "r"}}))
                  .kind(),
              ErrorKind::NotConnectedToServer);
    EXPECT_EQ(error_of(h.run(cmd_revoke_library_share, "revoke_library_share", {{"repoId", "r1"}, {"target", user}}))
                  .kind(),
              ErrorKind::NotConnectedToServer);

    // Argument faults come first, connected or not.
    for (auto* handler : {cmd_list_library_shares, cmd_update_library_share, cmd_revoke_library_share}) {
        // A blank repoId is EmptyUsername for all three handlers, even without a session, which
        // shows the argument check runs before the session check.
        auto e = error_of(h.run(handler, "c", {{"repoId", " \t "}, {"target", user}, {"permission", "r"}}));
        EXPECT_EQ(e.kind(), ErrorKind::EmptyUsername);
    }
    // The target kind is validated as in share_target_params, so "User" is refused, with the text
    // as detail.
    auto e = error_of(h.run(cmd_update_library_share, "update_library_share",
                            {{"repoId", "r1"}, {"target", {{"kind", "User"}, {"email", "a@x"}}}, {"permission", "r"}}));
    EXPECT_EQ(e.kind(), ErrorKind::InvalidRequestData);
    EXPECT_EQ(e.text(), "User");
    // A null id on a group target counts as missing, with detail "id".
    e = error_of(h.run(cmd_revoke_library_share, "revoke_library_share",
                       {{"repoId", "r1"}, {"target", {{"kind", "group"}, {"id", nullptr}}}}));
    EXPECT_EQ(e.text(), "id");

    // Ill-typed targets are the shell's argument error.
    EXPECT_THAT(args_error_of(cmd_revoke_library_share, h, "revoke_library_share",
                              {{"repoId", "r1"}, {"target", {{"email", "a@x"}}}}),
                HasSubstr("missing field `kind`"));
    // A fractional id, like the missing kind above, fails in the shell's reader as an ArgsError
    // whose message names the target argument, before the handler sees it.
    EXPECT_THAT(args_error_of(cmd_revoke_library_share, h, "revoke_library_share",
                              {{"repoId", "r1"}, {"target", {{"kind", "group"}, {"id", 1.5}}}}),
                HasSubstr("target"));
    // No case in this test reached the server.
    EXPECT_EQ(h.server.request_count(), 0u);
}

// Update trims repoId and email, ignores the id on a user target, and sends a PUT form with
// permission last. The reply record is read like a list entry, so is_admin true yields "admin"
// although "rw" was sent.
TEST(UpdateLibraryShare, SendsTheFormAndAnswersTheServersRecord) {
    Harness h;
    h.server.on("PUT", kShares,
                raw_json(200, R"({"user_email":"a@x","user_name":"Ann","permission":"rw","is_admin":true})"));
    auto out = result_of(h.run(cmd_update_library_share, "update_library_share",
                               {{"repoId", " r1 "},
                                {"target", {{"kind", "user"}, {"email", " a@x "}, {"id", 3}}},
                                {"permission", "rw"}}));
    auto r = h.server.last_request();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "/api/v2.1/admin/shares/");
    EXPECT_EQ(r.body, "repo_id=r1&path=%2F&share_type=user&share_to=a%40x&permission=rw");
    EXPECT_EQ(out.dump(), R"({"target":{"kind":"user","email":"a@x","name":"Ann"},"permission":"admin"})");

    // Unknown words go out unchanged; the server refuses them.
    h.server.on("PUT", kShares, FakeReply::error_msg(400, "permission invalid."));
    // An unknown permission is sent untrimmed, with its trailing space form-encoded as '+'. The
    // server's 400 "permission invalid." becomes InvalidSharePermission and keeps the server's
    // text.
    auto e = error_of(h.run(cmd_update_library_share, "update_library_share",
                            {{"repoId", "r1"}, {"target", {{"kind", "group"}, {"id", 7}}}, {"permission", "Owner "}}));
    EXPECT_EQ(h.server.last_request().body, "repo_id=r1&path=%2F&share_type=group&share_to=7&permission=Owner+");
    EXPECT_EQ(e.kind(), ErrorKind::InvalidSharePermission);
    EXPECT_EQ(e.text(), "permission invalid.");

    // A 200 that is HTML rather than JSON is ResponseNotJson, not a success.
    h.server.on("PUT", kShares, FakeReply::html(200));
    e = error_of(h.run(cmd_update_library_share, "update_library_share",
                       {{"repoId", "r1"}, {"target", {{"kind", "group"}, {"id", 7}}}, {"permission", "r"}}));
    EXPECT_EQ(e.kind(), ErrorKind::ResponseNotJson);
}

// A successful revoke answers JSON null, and its form has no permission field.
TEST(RevokeLibraryShare, SendsTheFormBodyAndMapsTheServersTexts) {
    Harness h;
    h.server.on("DELETE", kShares, raw_json(200, R"({"success":true})"));
    auto out = result_of(h.run(cmd_revoke_library_share, "revoke_library_share",
                               {{"repoId", "r1"}, {"target", {{"kind", "group"}, {"id", 7}}}}));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(h.server.last_request().body, "repo_id=r1&path=%2F&share_type=group&share_to=7");

    h.server.on("DELETE", kShares, FakeReply::error_msg(404, "Shared items not found"));
    EXPECT_EQ(error_of(h.run(cmd_revoke_library_share, "revoke_library_share",
                             {{"repoId", "r1"}, {"target", {{"kind", "user"}, {"email", "a@x"}}}}))
                  .kind(),
              ErrorKind::ShareNotFound);
    // The 404 text names the target, so it becomes ShareTargetNotFound with the server's message
    // kept as detail.
    h.server.on("DELETE", kShares, FakeReply::error_msg(404, "User a@x not found."));
    auto e = error_of(h.run(cmd_revoke_library_share, "revoke_library_share",
                            {{"repoId", "r1"}, {"target", {{"kind", "user"}, {"email", "a@x"}}}}));
    EXPECT_EQ(e.kind(), ErrorKind::ShareTargetNotFound);
    EXPECT_EQ(e.text(), "User a@x not found.");
}

}  // namespace
}  // namespace palvoria::shares_test
