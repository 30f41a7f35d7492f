// The groups area's pure parts: the name rule, roles, status checks and the
// body readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/admin_groups.h"
#include "api/client.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;

// Trims Unicode white space at both ends and returns the trimmed text. Letters and numbers of any
// category and script, combining marks, inner spaces and the punctuation shown are accepted.
TEST(GroupName, TrimsAndAcceptsLettersNumbersAndTheAllowedPunctuation) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"  Team  ", "Team"},
        {"\u00A0\u3000Team\u2003", "Team"},     // Unicode white space around
        {"Équipe (2)_x-y.z'", "Équipe (2)_x-y.z'"},
        {"x²", "x²"},                         // No
        {"Ⅻ légió", "Ⅻ légió"},               // Nl
        {"csoport ٣", "csoport ٣"},           // Nd of another script
        {"हिंदी", "हिंदी"},                       // marks that are Alphabetic but not letters
        {"a  b", "a  b"},                     // runs of spaces are kept
        {"日本語チーム", "日本語チーム"},
    };
    for (const auto& c : cases) {
        auto r = validate_group_name(c.input);
        ASSERT_TRUE(r.ok()) << c.input << ": " << error_debug(r.error());
        EXPECT_EQ(r.value(), c.expected);
    }
}

TEST(GroupName, RefusesTheFirstDisallowedCharacter) {
    struct Case {
        const char* input;
        const char* character;
    } cases[] = {
        {"a/b", "/"},     {"a\tb", "\t"},  {"😀", "😀"},     {"Team 😀 x/", "😀"},
        {"a&b", "&"},     {"a,b", ","},    {"x+y", "+"},       {"\"q\"", "\""},
        {"a\u00ADb", "\u00AD"},  // soft hyphen: a format character
    };
    // The error text is the first refused character in full, even when it spans several bytes, so
    // "Team 😀 x/" reports the emoji, not the slash.
    for (const auto& c : cases) {
        auto r = validate_group_name(c.input);
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error().kind(), ErrorKind::GroupNameHasDisallowedCharacter) << c.input;
        EXPECT_EQ(r.error().text(), c.character) << c.input;
    }
    // Input that is empty after trimming, including a lone em space, is EmptyGroupName rather than
    // a character error.
    for (const char* blank : {"", "   ", "\t\n", "\u2003"}) {
        auto r = validate_group_name(blank);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), ErrorKind::EmptyGroupName);
    }
}

TEST(GroupRoles, OnlyTheThreeExactTexts) {
    EXPECT_EQ(parse_group_role("Owner").value(), GroupRole::Owner);
    EXPECT_EQ(parse_group_role("Admin").value(), GroupRole::Admin);
    EXPECT_EQ(parse_group_role("Member").value(), GroupRole::Member);
    // Matching is exact: case and surrounding spaces matter, and the error text is the input
    // unchanged.
    for (const char* bad : {"owner", "Owner ", " Admin", "MEMBER", "", "Guest"}) {
        auto r = parse_group_role(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().kind(), ErrorKind::UnknownServerData);
        EXPECT_EQ(r.error().text(), bad);
    }
    // group_role_text and parse_group_role round-trip for all three roles.
    for (auto role : {GroupRole::Owner, GroupRole::Admin, GroupRole::Member}) {
        EXPECT_EQ(parse_group_role(group_role_text(role)).value(), role);
    }
}

// Sets only status and body, leaving body_error and the other fields at their defaults.
Reply reply(std::uint16_t status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

struct StatusCase {
    std::uint16_t status;
    std::string body;
    ErrorKind kind;
    std::string detail;  // for Text variants
};

// Expects a failure with the given kind and text; the streamed values name the failing case.
void expect_status(const Result<std::string>& r, const StatusCase& c) {
    ASSERT_FALSE(r.ok()) << c.status << " " << c.body;
    EXPECT_EQ(r.error().kind(), c.kind) << c.status << " " << c.body << ": " << error_debug(r.error());
    EXPECT_EQ(r.error().text(), c.detail) << c.status << " " << c.body;
}

TEST(GroupStatusChecks, WriteCheckReadsTheServersSentenceOnA400) {
    const std::string conflict = "There is already a group with that name.";
    const std::string invalid = "Group name can only contain letters, numbers, blank, hyphen, dot, single quote or underscore";
    // The 400 sentence is compared exactly and with case, so a recapitalized conflict text falls
    // through to UnexpectedResponse. An empty 400 body gives the detail "empty", and other
    // unmapped statuses get "HTTP n:" with the body, or "HTML" for markup.
    StatusCase cases[] = {
        {400, R"({"error_msg":")" + conflict + R"("})", ErrorKind::GroupNameConflict, conflict},
        {400, R"({"error_msg":")" + invalid + R"("})", ErrorKind::InvalidGroupName, invalid},
        {400, R"({"error_msg":"There is Already A Group with that name."})", ErrorKind::UnexpectedResponse,
         "There is Already A Group with that name."},
        {400, "bad things happened", ErrorKind::UnexpectedResponse, "bad things happened"},
        {400, "", ErrorKind::UnexpectedResponse, "empty"},
        {401, "", ErrorKind::InvalidCredentials, ""},
        {403, R"({"error_msg":"Permission denied."})", ErrorKind::AdminRightsRevoked, ""},
        {404, "", ErrorKind::GroupNotFound, ""},
        {204, "", ErrorKind::UnexpectedResponse, "HTTP 204: empty"},
        {500, "  <html><body>oops</body></html>", ErrorKind::UnexpectedResponse, "HTTP 500: HTML"},
        {409, "{\"error_msg\":\"x\"}", ErrorKind::UnexpectedResponse, "HTTP 409: {\"error_msg\":\"x\"}"},
    };
    for (const auto& c : cases) expect_status(check_group_write_response(reply(c.status, c.body)), c);
    // 200 and 201 pass and return the body text untouched.
    for (std::uint16_t ok : {200, 201}) {
        auto r = check_group_write_response(reply(ok, "{\"id\":1}"));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), "{\"id\":1}");
    }
}

TEST(GroupStatusChecks, ReadCheckHasNoRuleForA400) {
    // The read check treats 400 like any unmapped status, so even the conflict sentence stays
    // inside an "HTTP 400:" detail.
    StatusCase cases[] = {
        {400, R"({"error_msg":"There is already a group with that name."})", ErrorKind::UnexpectedResponse,
         R"(HTTP 400: {"error_msg":"There is already a group with that name."})"},
        {400, "bad things happened", ErrorKind::UnexpectedResponse, "HTTP 400: bad things happened"},
        {401, "", ErrorKind::InvalidCredentials, ""},
        {403, "", ErrorKind::AdminRightsRevoked, ""},
        {404, "", ErrorKind::GroupNotFound, ""},
        {500, "<html/>", ErrorKind::UnexpectedResponse, "HTTP 500: HTML"},
    };
    for (const auto& c : cases) expect_status(check_group_read_response(reply(c.status, c.body)), c);
}

TEST(GroupStatusChecks, UserLookupCheck) {
    // For user lookups, 403 and 404 refer to user management and the user, not to admin rights or
    // a group.
    StatusCase cases[] = {
        {401, "", ErrorKind::InvalidCredentials, ""},
        {403, "", ErrorKind::UserManagementNotPermitted, ""},
        {404, "", ErrorKind::UserNotFound, ""},
        {400, "nope", ErrorKind::UnexpectedResponse, "HTTP 400: nope"},
    };
    for (const auto& c : cases) expect_status(check_user_lookup_response(reply(c.status, c.body)), c);
}

TEST(GroupStatusChecks, AnUnreadableBodyIsNetworkWhateverTheStatus) {
    // A body_error wins over the status, even 200, for both checks.
    for (std::uint16_t status : {200, 400, 404}) {
        Reply r = reply(status, "{\"id\":");
        r.body_error = AppError::Network("connection reset");
        EXPECT_EQ(check_group_write_response(r).error().kind(), ErrorKind::Network);
        EXPECT_EQ(check_group_read_response(r).error().kind(), ErrorKind::Network);
    }
}

TEST(GroupBodies, OneGroup) {
    // Leading white space and newlines are skipped before the body is judged to be markup.
    auto html = parse_group_body(" \n <html>");
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error().kind(), ErrorKind::ResponseNotJson);

    auto empty = parse_group_body("{}");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind(), ErrorKind::UnexpectedResponse);
    EXPECT_THAT(empty.error().text(), HasSubstr("missing field `id`"));

    // Unknown fields are ignored, and absent optional fields default to empty strings and a null
    // date.
    auto bare = parse_group_body(R"({"id": 42, "extra": [1, 2]})");
    ASSERT_TRUE(bare.ok()) << error_debug(bare.error());
    EXPECT_EQ(to_json(group_from_raw(bare.value())),
              Json::parse(R"({"id":42,"name":"","owner":"","ownerName":"","createdAt":null})"));

    auto full = parse_group_body(
        R"({"id": -5, "name": " Team ", "owner": "o@x", "owner_name": "O", "created_at": "2024-05-01T10:00:00+02:00"})");
    ASSERT_TRUE(full.ok()) << error_debug(full.error());
    // The name is not trimmed here, and the +02:00 timestamp is shifted to UTC, so 10:00 becomes
    // 08:00.
    EXPECT_EQ(to_json(group_from_raw(full.value())).dump(),
              R"({"id":-5,"name":" Team ","owner":"o@x","ownerName":"O","createdAt":"2024-05-01T08:00:00+00:00"})");

    auto fraction = parse_group_body(R"({"id": 1, "created_at": "2024-05-01T08:00:00.25Z"})");
    ASSERT_TRUE(fraction.ok());
    // Fractional seconds are written with three digits, so .25 becomes .250.
    EXPECT_EQ(to_json(group_from_raw(fraction.value()))["createdAt"], "2024-05-01T08:00:00.250+00:00");

    // A null string field, a duplicate key, a string or fractional id, trailing text and an
    // unreadable date all fail with a position in the message.
    for (const char* bad : {R"({"id": 1, "name": null})", R"({"id": 1, "id": 2})", R"({"id": "1"})",
                            R"({"id": 1.5})", R"({"id": 1} x)", R"({"id": 1, "created_at": "yesterday"})"}) {
        auto r = parse_group_body(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().kind(), ErrorKind::UnexpectedResponse) << bad;
        EXPECT_THAT(r.error().text(), HasSubstr(" at line 1 column ")) << bad;
    }
}

TEST(GroupBodies, PagesAndSearches) {
    // A page needs page_info, but groups may be absent and then reads as empty.
    auto page = parse_group_list(R"({"page_info": {"has_next_page": true, "current_page": 4}})");
    ASSERT_TRUE(page.ok()) << error_debug(page.error());
    EXPECT_TRUE(page.value().groups.empty());
    EXPECT_EQ(page.value().page_info, (PageInfo{true, 4}));

    auto no_info = parse_group_list(R"({"groups": []})");
    ASSERT_FALSE(no_info.ok());
    EXPECT_EQ(no_info.error().kind(), ErrorKind::UnexpectedResponse);
    EXPECT_THAT(no_info.error().text(), HasSubstr("missing field `page_info`"));

    auto search = parse_group_search(R"({"groups": [{"id": 2}, {"id": 1}]})");
    ASSERT_TRUE(search.ok());
    ASSERT_EQ(search.value().size(), 2u);
    EXPECT_EQ(search.value()[0].id, 2);
    // Unlike a page, a search body without groups is an empty list.
    EXPECT_TRUE(parse_group_search("{}").value().empty());
    EXPECT_EQ(parse_group_search("<!doctype html>").error().kind(), ErrorKind::ResponseNotJson);
}

TEST(MemberPages, PagingWinsOverRolesAndTotalWinsOverPageInfo) {
    // Paging is checked before roles: with neither total_count nor page_info the error names both
    // fields, even though the role is also unknown.
    auto neither = read_member_page(R"({"group_id": 7, "members": [{"email": "a", "role": "nope"}]})");
    ASSERT_FALSE(neither.ok());
    EXPECT_EQ(neither.error().kind(), ErrorKind::UnknownServerData);
    EXPECT_EQ(neither.error().text(), "total_count, page_info");

    // Null values count as absent.
    auto nulls = read_member_page(R"({"group_id": 7, "total_count": null, "page_info": null})");
    ASSERT_FALSE(nulls.ok());
    EXPECT_EQ(nulls.error().text(), "total_count, page_info");

    // When both are present, total_count is used.
    auto both = read_member_page(R"({"group_id": 7, "total_count": 12, "page_info": {"has_next_page": false}})");
    ASSERT_TRUE(both.ok());
    EXPECT_EQ(both.value().paging.kind, MemberPaging::Kind::Total);
    EXPECT_EQ(both.value().paging.total, 12u);

    auto flag = read_member_page(R"({"group_id": 7, "page_info": {"has_next_page": true}})");
    ASSERT_TRUE(flag.ok());
    EXPECT_EQ(flag.value().paging.kind, MemberPaging::Kind::HasNext);
    EXPECT_TRUE(flag.value().paging.has_next);

    // A role with a trailing space is unknown, and the error text is that first bad role.
    auto bad_role = read_member_page(
        R"({"group_id": 7, "total_count": 2, "members": [{"email": "a", "role": "Member"}, {"email": "b", "role": "Owner "}]})");
    ASSERT_FALSE(bad_role.ok());
    EXPECT_EQ(bad_role.error().kind(), ErrorKind::UnknownServerData);
    EXPECT_EQ(bad_role.error().text(), "Owner ");

    // A missing group_id, a negative total, a non-boolean is_admin, a null email and a missing
    // role are parse errors, not unknown data.
    for (const char* bad : {R"({"members": [], "total_count": 0})",
                            R"({"group_id": 7, "total_count": -1})",
                            R"({"group_id": 7, "total_count": 1, "members": [{"email": "a", "role": "Member", "is_admin": 1}]})",
                            R"({"group_id": 7, "total_count": 1, "members": [{"email": null, "role": "Member"}]})",
                            R"({"group_id": 7, "total_count": 1, "members": [{"email": "a"}]})"}) {
        auto r = read_member_page(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().kind(), ErrorKind::UnexpectedResponse) << bad;
    }
    auto missing_group = read_member_page(R"({"members": [], "total_count": 0})");
    EXPECT_THAT(missing_group.error().text(), HasSubstr("missing field `group_id`"));
    EXPECT_EQ(read_member_page("  <html>").error().kind(), ErrorKind::ResponseNotJson);
}

TEST(MemberPages, HasNextForATotal) {
    struct Case {
        std::uint32_t page, per_page;
        std::size_t on_page;
        std::uint64_t total;
        bool has_next;
    } cases[] = {
        {2, 5, 5, 12, true},   {3, 5, 2, 12, false}, {0, 5, 5, 6, true},  {1, 5, 5, 5, false},
        {1, 0, 0, 0, false},   {1, 100, 0, 3, true},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 3, 0xFFFFFFFFFFFFFFFFull, true},  // no wrap-around
    };
    // The expected values match comparing the members counted up to and including this page
    // against total. Page 2 of size 5 with 5 shown reaches 10 of 12, so true; page 3 with 2 shown
    // reaches 12 of 12, so false.
    for (const auto& c : cases) {
        EXPECT_EQ(member_page_has_next(c.page, c.per_page, c.on_page, c.total), c.has_next)
            << c.page << "/" << c.per_page << "/" << c.on_page << "/" << c.total;
    }
}

TEST(MemberAdds, CheckAddFailuresReportsTheFirstRefusal) {
    // An outcome with no failures is ok.
    EXPECT_TRUE(check_add_failures(AddMembersOutcome{}).ok());
    AddMembersOutcome refused;
    // Only the first failure's message is reported, and an empty message stays empty.
    refused.failed = {{"a@x", "User a@x is already a group member."}, {"b@x", "second"}};
    auto r = check_add_failures(refused);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::MemberAddRejected);
    EXPECT_EQ(r.error().text(), "User a@x is already a group member.");
    AddMembersOutcome silent;
    silent.failed = {{"a@x", ""}};
    EXPECT_EQ(check_add_failures(silent).error().text(), "");
}

TEST(GroupPaths, NumbersAndEncodedAddresses) {
    // Ids are written as signed decimal. The member address is percent-encoded so '+', '/' and '@'
    // cannot alter the path.
    EXPECT_EQ(group_path(7), "api/v2.1/admin/groups/7/");
    EXPECT_EQ(group_path(-3), "api/v2.1/admin/groups/-3/");
    EXPECT_EQ(group_member_path(7, "a+b/c@x"), "api/v2.1/admin/groups/7/members/a%2Bb%2Fc%40x/");
}

}  // namespace
}  // namespace palvoria
