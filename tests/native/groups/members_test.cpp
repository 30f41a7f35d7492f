// Group members: listing with paging, adding, removing and the admin flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.h"

namespace palvoria::groups_test {
namespace {

using ::testing::HasSubstr;

// Builds a JSON array of count members with addresses m0@x, m1@x and so on, all with role Member,
// so a paging case can fill a page with an exact number of members; a count of 0 gives "[]".
std::string members_json(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        out += R"({"email": "m)" + std::to_string(i) + R"(@x", "role": "Member"})";
    }
    return out + "]";
}

// Page and page size are passed as unsigned, the way the harness reads any non-negative number
// back after its round trip through text.
Json list_args(std::int64_t group, std::uint32_t page, std::uint32_t per_page) {
    return {{"groupId", group}, {"page", page}, {"perPage", per_page}};
}

// The reply's group_id 8 differs from the requested 7 and the result carries 8, so groupId is
// taken from the reply and not from the argument. avatar_url is dropped, a missing name or
// login_id becomes "", a missing is_admin becomes false, and a null contact_email stays null. With
// total_count 2 and both members on page 1 of 25, hasNext is false.
TEST(ListGroupMembers, RequestAndRecordShape) {
    Harness h;
    h.server.on("GET", "api/v2.1/admin/groups/7/members/", raw_json(200, R"({
        "group_id": 8, "group_name": "Team", "total_count": 2,
        "members": [
          {"email": "o@x", "name": "Olga", "contact_email": "olga@mail", "login_id": "olga", "is_admin": true, "role": "Owner", "avatar_url": "u"},
          {"email": "m@x", "contact_email": null, "role": "Member"}]})"));
    auto out = result_of(h.run(cmd_list_group_members, "list_group_members", list_args(7, 1, 25)));
    // The query always carries page before per_page, and the path keeps its trailing slash.
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/groups/7/members/?page=1&per_page=25");
    EXPECT_EQ(out.dump(),
              R"({"groupId":8,"groupName":"Team","members":[)"
              R"({"email":"o@x","name":"Olga","contactEmail":"olga@mail","loginId":"olga","isAdmin":true,"role":"Owner"},)"
              R"({"email":"m@x","name":"","contactEmail":null,"loginId":"","isAdmin":false,"role":"Member"}],)"
              R"("hasNext":false,"totalCount":2})");
}

// With a total_count present, the total decides hasNext even against page_info. Page 2 of 5 with
// 12 in total ends at member 10, so more follow although page_info says no. Page 3 ends at member
// 12, so none follow although page_info says yes. Without a total, page_info's has_next_page is
// used and totalCount is null. A reply with total 0 and no members key is still accepted.
TEST(ListGroupMembers, PagingFromTheTotalOrFromPageInfo) {
    Harness h;
    const char* path = "api/v2.1/admin/groups/7/members/";
    struct Case {
        std::uint32_t page, per_page;
        std::string body;
        bool has_next;
        Json total;
    } cases[] = {
        {2, 5, R"({"group_id": 7, "total_count": 12, "page_info": {"has_next_page": false}, "members": )" + members_json(5) + "}",
         true, 12},
        {3, 5, R"({"group_id": 7, "total_count": 12, "page_info": {"has_next_page": true}, "members": )" + members_json(2) + "}",
         false, 12},
        {1, 5, R"({"group_id": 7, "total_count": 6, "members": )" + members_json(5) + "}", true, 6},
        {1, 5, R"({"group_id": 7, "page_info": {"has_next_page": true}, "members": )" + members_json(5) + "}", true, nullptr},
        {1, 5, R"({"group_id": 7, "total_count": 0})", false, 0},
    };
    // The same harness serves every case; each case registers its own reply for the path before
    // running the command.
    for (const auto& c : cases) {
        h.server.on("GET", path, raw_json(200, c.body));
        auto out = result_of(h.run(cmd_list_group_members, "list_group_members", list_args(7, c.page, c.per_page)));
        EXPECT_EQ(out["hasNext"], c.has_next) << c.body;
        EXPECT_EQ(out["totalCount"], c.total) << c.body;
        EXPECT_EQ(h.server.last_request().query,
                  "page=" + std::to_string(c.page) + "&per_page=" + std::to_string(c.per_page));
    }
}

// The negative group id -2 is put into the path as it stands (checked after the loop). The cases
// cover these replies. A body with neither total_count nor page_info is refused, and the detail
// names both fields. A lowercase "owner" role is refused as unknown, while "Member" is accepted. A
// numeric is_admin is refused. A missing group_id is refused. An HTML body with leading spaces is
// not JSON. A 400 error message gains an "HTTP 400: " prefix. 403 and 404 map to their own kinds.
TEST(ListGroupMembers, RefusedReplies) {
    Harness h;
    const char* path = "api/v2.1/admin/groups/-2/members/";
    struct Case {
        FakeReply reply;
        ErrorKind kind;
        std::string detail;  // a substring of the detail
    } cases[] = {
        {raw_json(200, R"({"group_id": 7, "members": []})"), ErrorKind::UnknownServerData, "total_count, page_info"},
        {raw_json(200, R"({"group_id": 7, "total_count": 1, "members": [{"email": "a", "role": "owner"}]})"),
         ErrorKind::UnknownServerData, "owner"},
        {raw_json(200, R"({"group_id": 7, "total_count": 1, "members": [{"email": "a", "role": "Member", "is_admin": 1}]})"),
         ErrorKind::UnexpectedResponse, "expected a boolean"},
        {raw_json(200, R"({"total_count": 1})"), ErrorKind::UnexpectedResponse, "missing field `group_id`"},
        {FakeReply::text(200, "  <html><body/></html>", "text/html"), ErrorKind::ResponseNotJson, ""},
        {FakeReply::error_msg(400, "There is already a group with that name."), ErrorKind::UnexpectedResponse,
         "HTTP 400: "},
        {FakeReply::status_only(403), ErrorKind::AdminRightsRevoked, ""},
        {FakeReply::status_only(404), ErrorKind::GroupNotFound, ""},
    };
    for (const auto& c : cases) {
        h.server.on("GET", path, c.reply);
        auto e = error_of(h.run(cmd_list_group_members, "list_group_members", list_args(-2, 1, 5)));
        EXPECT_EQ(e.kind(), c.kind) << c.reply.body;
        // An empty detail is a substring of any text, so those cases check only the kind.
        EXPECT_THAT(e.text(), HasSubstr(c.detail)) << c.reply.body;
    }
    EXPECT_EQ(h.server.last_request().path, "/api/v2.1/admin/groups/-2/members/");
}

// Addresses are sent unchanged, duplicates and the empty string included, as repeated form fields
// in which @ is encoded as %40. Members in the success list get the same defaults as in listing.
TEST(AddGroupMembers, SendsEveryAddressUnchanged) {
    Harness h;
    h.server.on("POST", "api/v2.1/admin/groups/7/members/",
                raw_json(200, R"({"success": [{"email": "a@x", "role": "Member"}], "failed": []})"));
    auto out = result_of(h.run(cmd_add_group_members, "add_group_members",
                               {{"groupId", 7}, {"emails", Json::array({"a@x", "a@x", ""})}}));
    EXPECT_EQ(h.server.last_request().method, "POST");
    EXPECT_EQ(h.server.last_request().body, "email=a%40x&email=a%40x&email=");
    EXPECT_EQ(out.dump(),
              R"({"success":[{"email":"a@x","name":"","contactEmail":null,"loginId":"","isAdmin":false,"role":"Member"}],"failed":[]})");

    // An empty address list still makes the POST, with an empty body. A reply of "{}" yields empty
    // success and failed arrays instead of an error.
    h.server.on("POST", "api/v2.1/admin/groups/7/members/", raw_json(200, "{}"));
    out = result_of(h.run(cmd_add_group_members, "add_group_members", {{"groupId", 7}, {"emails", Json::array()}}));
    EXPECT_EQ(h.server.last_request().method, "POST");
    EXPECT_EQ(h.server.last_request().body, "");
    EXPECT_EQ(out, Json::parse(R"({"success":[],"failed":[]})"));

    // Adding does not trim addresses: the spaces around b@x are sent, form-encoded as +.
    h.server.on("POST", "api/v2.1/admin/groups/7/members/", raw_json(200, R"({"success": [{"email": " b@x ", "role": "Admin"}]})"));
    (void)h.run(cmd_add_group_members, "add_group_members", {{"groupId", 7}, {"emails", Json::array({" b@x "})}});
    EXPECT_EQ(h.server.last_request().body, "email=+b%40x+");
}

// Per-address refusals in "failed" come back inside the result, not as an AppError. A missing
// success list becomes [] and a failed entry without an email gets "".
TEST(AddGroupMembers, RefusalsAreReportedNotRejected) {
    Harness h;
    h.server.on("POST", "api/v2.1/admin/groups/7/members/",
                raw_json(200, R"({"failed": [{"email": "z@x", "error_msg": "User z@x not found."}, {"error_msg": "no address"}]})"));
    auto out = result_of(h.run(cmd_add_group_members, "add_group_members", {{"groupId", 7}, {"emails", Json::array({"z@x"})}}));
    EXPECT_EQ(out.dump(),
              R"({"success":[],"failed":[{"email":"z@x","errorMsg":"User z@x not found."},{"email":"","errorMsg":"no address"}]})");
}

// Unlike per-address refusals, a malformed reply fails the whole command. This covers an unknown
// role such as Guest, a missing role, or a null email in failed. An HTML body fails even with a
// 2xx status such as 201. A 404 carrying an error message still maps to GroupNotFound.
TEST(AddGroupMembers, RefusedReplies) {
    Harness h;
    struct Case {
        FakeReply reply;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {raw_json(200, R"({"success": [{"email": "a@x", "role": "Guest"}]})"), ErrorKind::UnknownServerData, "Guest"},
        {raw_json(200, R"({"success": [{"email": "a@x"}]})"), ErrorKind::UnexpectedResponse, "missing field `role`"},
        {raw_json(200, R"({"failed": [{"email": null}]})"), ErrorKind::UnexpectedResponse, "invalid type: null"},
        {FakeReply::text(201, "\n<!DOCTYPE html>", "text/html"), ErrorKind::ResponseNotJson, ""},
        {FakeReply::status_only(403), ErrorKind::AdminRightsRevoked, ""},
        {FakeReply::error_msg(404, "Group not found"), ErrorKind::GroupNotFound, ""},
    };
    for (const auto& c : cases) {
        h.server.on("POST", "api/v2.1/admin/groups/7/members/", c.reply);
        auto e = error_of(h.run(cmd_add_group_members, "add_group_members", {{"groupId", 7}, {"emails", Json::array({"a@x"})}}));
        EXPECT_EQ(e.kind(), c.kind) << c.reply.body;
        EXPECT_THAT(e.text(), HasSubstr(c.detail)) << c.reply.body;
    }
}

// The owner check comes first. Even offline, and even with an empty email, isOwner true gives
// LastOwnerRemoval for removal and for either admin flag. The empty-address check comes next, and
// a whitespace-only address counts as empty. Both checks run offline, so neither needs a session.
TEST(RemoveGroupMember, TheOwnerIsRefusedBeforeAnythingElse) {
    Harness offline(false);
    Harness h;
    for (auto* x : {&offline, &h}) {
        EXPECT_EQ(error_of(x->run(cmd_remove_group_member, "remove_group_member",
                                  {{"groupId", 7}, {"email", ""}, {"isOwner", true}}))
                      .kind(),
                  ErrorKind::LastOwnerRemoval);
        for (bool is_admin : {true, false}) {
            EXPECT_EQ(error_of(x->run(cmd_set_group_member_admin, "set_group_member_admin",
                                      {{"groupId", 7}, {"email", "o@x"}, {"isAdmin", is_admin}, {"isOwner", true}}))
                          .kind(),
                      ErrorKind::LastOwnerRemoval);
        }
        EXPECT_EQ(error_of(x->run(cmd_remove_group_member, "remove_group_member",
                                  {{"groupId", 7}, {"email", " \t "}, {"isOwner", false}}))
                      .kind(),
                  ErrorKind::EmptyUsername);
        EXPECT_EQ(error_of(x->run(cmd_set_group_member_admin, "set_group_member_admin",
                                  {{"groupId", 7}, {"email", ""}, {"isAdmin", true}, {"isOwner", false}}))
                      .kind(),
                  ErrorKind::EmptyUsername);
    }
    // None of these refusals reached the server.
    EXPECT_EQ(h.server.request_count(), 0u);
}

// The address is trimmed and then percent-encoded as a path segment. For example, " a+b?c@x "
// becomes a%2Bb%3Fc%40x, so + and ? cannot change the path or start a query. A successful delete
// returns null.
TEST(RemoveGroupMember, DeletesTheTrimmedEncodedMemberPath) {
    Harness h;
    h.server.on("DELETE", "api/v2.1/admin/groups/7/members/a%2Bb%3Fc%40x/", FakeReply::json(200, {{"success", true}}));
    EXPECT_TRUE(result_of(h.run(cmd_remove_group_member, "remove_group_member",
                                {{"groupId", 7}, {"email", " a+b?c@x "}, {"isOwner", false}}))
                    .is_null());
    EXPECT_EQ(h.server.last_request().method, "DELETE");
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/groups/7/members/a%2Bb%3Fc%40x/");

    // A 403 on the delete maps to AdminRightsRevoked, as it does for listing.
    h.server.on("DELETE", "api/v2.1/admin/groups/7/members/a%40x/", FakeReply::status_only(403));
    EXPECT_EQ(error_of(h.run(cmd_remove_group_member, "remove_group_member",
                             {{"groupId", 7}, {"email", "a@x"}, {"isOwner", false}}))
                  .kind(),
              ErrorKind::AdminRightsRevoked);
}

// The fake server echoes the is_admin form value back as is_admin and role. This proves that the
// result is read from the reply and that the flag is sent as the text true or false.
TEST(SetGroupMemberAdmin, SendsTheFlagAndReadsTheMemberBack) {
    Harness h;
    const char* path = "api/v2.1/admin/groups/7/members/m%40x/";
    h.server.on("PUT", path, [](const RecordedRequest& r) {
        bool admin = r.form_value("is_admin") == "true";
        return raw_json(200, std::string(R"({"email": "m@x", "is_admin": )") + (admin ? "true" : "false") +
                                 R"(, "role": ")" + (admin ? "Admin" : "Member") + R"("})");
    });
    for (bool flag : {true, false}) {
        auto out = result_of(h.run(cmd_set_group_member_admin, "set_group_member_admin",
                                   {{"groupId", 7}, {"email", " m@x"}, {"isAdmin", flag}, {"isOwner", false}}));
        EXPECT_EQ(h.server.last_request().method, "PUT");
        EXPECT_EQ(h.server.last_request().body, flag ? "is_admin=true" : "is_admin=false");
        EXPECT_EQ(out["isAdmin"], flag);
        EXPECT_EQ(out["role"], flag ? "Admin" : "Member");
        // The reply has no contact_email, and a missing contact_email reads as null.
        EXPECT_EQ(out["contactEmail"], nullptr);
    }
    // An unknown role in the reply is refused, and the error text is exactly the role.
    h.server.on("PUT", path, raw_json(200, R"({"email": "m@x", "role": "Guest"})"));
    auto e = error_of(h.run(cmd_set_group_member_admin, "set_group_member_admin",
                            {{"groupId", 7}, {"email", "m@x"}, {"isAdmin", true}, {"isOwner", false}}));
    EXPECT_EQ(e.kind(), ErrorKind::UnknownServerData);
    EXPECT_EQ(e.text(), "Guest");
    // A second JSON value after the object makes the body invalid, so trailing data is not
    // ignored.
    h.server.on("PUT", path, raw_json(200, R"({"email": "m@x", "role": "Admin"} {})"));
    EXPECT_EQ(error_of(h.run(cmd_set_group_member_admin, "set_group_member_admin",
                             {{"groupId", 7}, {"email", "m@x"}, {"isAdmin", true}, {"isOwner", false}}))
                  .kind(),
              ErrorKind::UnexpectedResponse);
}

}  // namespace
}  // namespace palvoria::groups_test
