// The server's user record, the record the web interface receives, and the
// readers of the users area's replies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/admin_users.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads a body as one raw user and turns it into the interface's record. A read failure is logged
// as a test failure and gives null, so the calling test carries on and fails on its own checks.
Json user_json(std::string_view body) {
    auto u = parse_user_body(body);
    if (!u.ok()) {
        ADD_FAILURE() << body << " → " << error_debug(u.error());
        return nullptr;
    }
    return user_from_raw(*u);
}

std::vector<std::string> keys_of(const Json& j) {
    std::vector<std::string> out;
    // Walks the object in stored order, which lets tests check key order and not just the key set.
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// A record with only an email gets every other key with a default. Texts are empty, flags false,
// quotas zero and times null, in a fixed camelCase order.
TEST(UserRecord, OnlyAnEmailGivesTwelveKeysInOrderWithDefaults) {
    const Json u = user_json(R"({"email":"a@b"})");
    EXPECT_EQ(keys_of(u), (std::vector<std::string>{"email", "name", "contactEmail", "loginId", "isStaff",
                                                    "isActive", "quotaUsage", "quotaTotal", "role",
                                                    "createTime", "lastLogin", "lastAccessTime"}));
    EXPECT_EQ(u.dump(),
              R"({"email":"a@b","name":"","contactEmail":"","loginId":"","isStaff":false,"isActive":false,)"
              R"("quotaUsage":0,"quotaTotal":0,"role":"","createTime":null,"lastLogin":null,"lastAccessTime":null})");
}

// Texts are copied untouched, spaces and case kept, and members the record does not use are
// ignored. is_active 1 reads as true. Times move to UTC: 10:00 at +02:00 becomes 08:00 at +00:00,
// fractions of a second are kept, and an empty time becomes null.
TEST(UserRecord, AFullRecordIsCopiedWithTextsUnchangedAndTimesInUtc) {
    const Json u = user_json(R"({
        "email":" Mixed@Case ", "name":"  Anna ", "contact_email":"c@d", "login_id":"anna",
        "is_staff":true, "is_active":1, "quota_usage":1234, "quota_total":5000000,
        "role":"guest", "avatar_url":"https://x/a.png", "extra":{"nested":[1,2]},
        "create_time":"2024-05-01T10:00:00+02:00", "last_login":"2024-05-02T08:00:00.250Z",
        "last_access_time":""})");
    EXPECT_EQ(u["email"], " Mixed@Case ");
    EXPECT_EQ(u["name"], "  Anna ");
    EXPECT_EQ(u["contactEmail"], "c@d");
    EXPECT_EQ(u["loginId"], "anna");
    EXPECT_EQ(u["isStaff"], true);
    EXPECT_EQ(u["isActive"], true);
    EXPECT_EQ(u["quotaUsage"], 1234);
    EXPECT_EQ(u["quotaTotal"], 5000000);
    EXPECT_EQ(u["role"], "guest");
    EXPECT_EQ(u["createTime"], "2024-05-01T08:00:00+00:00");
    EXPECT_EQ(u["lastLogin"], "2024-05-02T08:00:00.250+00:00");
    EXPECT_TRUE(u["lastAccessTime"].is_null());
}

// A negative quota_total, -1 or -2 here, becomes null (no individual quota), while 0 stays 0 and a
// missing total reads as 0. A negative usage is clamped to 0, and the largest signed 64-bit usage
// passes as is.
TEST(UserRecord, QuotasAreNormalised) {
    struct Case {
        const char* body;
        Json usage;
        Json total;
    };
    const Case cases[] = {
        {R"({"email":"a","quota_total":-2})", 0, nullptr},
        {R"({"email":"a","quota_total":-1})", 0, nullptr},
        {R"({"email":"a","quota_total":0})", 0, 0},
        {R"({"email":"a","quota_usage":-5,"quota_total":7})", 0, 7},
        {R"({"email":"a","quota_usage":0})", 0, 0},
        {R"({"email":"a","quota_usage":9223372036854775807})", 9223372036854775807LL, 0},
    };
    for (const auto& c : cases) {
        const Json u = user_json(c.body);
        EXPECT_EQ(u["quotaUsage"], c.usage) << c.body;
        EXPECT_EQ(u["quotaTotal"], c.total) << c.body;
    }
}

// Flags accept JSON true and false and the integers 0 and 1, the same for is_active and is_staff.
TEST(UserRecord, FlagsAcceptBooleansAndZeroOrOne) {
    struct Case {
        const char* value;
        bool expected;
    };
    const Case cases[] = {{"1", true}, {"0", false}, {"true", true}, {"false", false}};
    for (const auto& c : cases) {
        const std::string body = std::string(R"({"email":"a","is_active":)") + c.value + "}";
        EXPECT_EQ(user_json(body)["isActive"], c.expected) << c.value;
        const std::string staff = std::string(R"({"email":"a","is_staff":)") + c.value + "}";
        EXPECT_EQ(user_json(staff)["isStaff"], c.expected) << c.value;
    }
}

// Each body fails as UnexpectedResponse, and its message holds the reader's text and a position.
// The causes cover flags that are not a boolean or 0/1, a missing or mistyped email, a null name,
// and quotas that are fractional, strings, null or past int64. They also cover a repeated member,
// an unreadable time, trailing text, an empty body and an array.
TEST(UserRecord, UndecodableRecordsAreUnexpectedResponsesWithTheReadersMessage) {
    struct Case {
        std::string body;
        std::string message_part;
    };
    const Case cases[] = {
        {R"({"email":"a","is_active":2})", "logikai mezo varhato, 0 vagy 1 helyett: 2"},
        {R"({"email":"a","is_staff":-7})", "logikai mezo varhato, 0 vagy 1 helyett: -7"},
        {R"({"email":"a","is_active":"1"})", "data did not match any variant of untagged enum BoolOrInt"},
        {R"({"email":"a","is_active":null})", "data did not match any variant of untagged enum BoolOrInt"},
        {R"({"email":"a","is_active":1.0})", "data did not match any variant of untagged enum BoolOrInt"},
        {R"({"email":"a","is_active":18446744073709551615})",
         "data did not match any variant of untagged enum BoolOrInt"},
        {R"({"name":"x"})", "missing field `email`"},
        {R"({"email":"a","name":null})", "invalid type: null"},
        {R"({"email":5})", "invalid type"},
        {R"({"email":"a","quota_total":1.5})", "invalid type"},
        {R"({"email":"a","quota_usage":"5"})", "invalid type"},
        {R"({"email":"a","quota_total":null})", "invalid type: null"},
        {R"({"email":"a","quota_total":9223372036854775808})", "invalid value"},
        {R"({"email":"a","email":"b"})", "duplicate field `email`"},
        {R"({"email":"a","create_time":"yesterday"})", ""},
        {R"({"email":"a"} x)", ""},
        {"", ""},
        {"[]", ""},
    };
    for (const auto& c : cases) {
        auto r = parse_user_body(c.body);
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().kind(), ErrorKind::UnexpectedResponse) << c.body;
        EXPECT_THAT(r.error().text(), HasSubstr(c.message_part)) << c.body;
        // Every message gives a position, even for the empty body.
        EXPECT_THAT(r.error().text(), HasSubstr(" at line ")) << c.body;
    }
}

// Each body begins with < after whitespace, including a U+00A0 no-break space, and is classed
// ResponseNotJson rather than a read failure.
TEST(UserRecord, AnHtmlPageIsNotJson) {
    for (const char* body : {"<html></html>", " \n\t<!DOCTYPE html>", "\u00a0<p>"}) {
        auto r = parse_user_body(body);
        ASSERT_FALSE(r.ok()) << body;
        EXPECT_EQ(r.error().kind(), ErrorKind::ResponseNotJson) << body;
    }
}

// The list reader takes data and total_count and ignores other members such as page_info.
// quota_total -1 leaves the raw record's quota empty, and an envelope without total_count gives 0.
TEST(UserEnvelopes, ListReadsDataAndTotalCount) {
    auto page = parse_user_list(R"({"data":[{"email":"a"},{"email":"b","quota_total":-1}],"total_count":42,
                                    "page_info":{"has_next_page":true}})");
    ASSERT_TRUE(page.ok()) << error_debug(page.error());
    ASSERT_EQ(page->users.size(), 2u);
    EXPECT_EQ(page->users[0].email, "a");
    EXPECT_EQ(page->users[1].email, "b");
    EXPECT_FALSE(page->users[1].quota_total.has_value());
    EXPECT_EQ(page->total_count, 42u);

    auto empty = parse_user_list(R"({"data":[]})");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->users.empty());
    EXPECT_EQ(empty->total_count, 0u);
}

// One bad user, or a total_count that is negative, fractional or null, fails the whole page with
// no partial list. A non-object body names the envelope type in the message.
TEST(UserEnvelopes, BadEnvelopesFailWhole) {
    struct Case {
        const char* body;
        const char* message_part;
    };
    const Case list_cases[] = {
        {R"({"total_count":3})", "missing field `data`"},
        {R"({"data":[{"email":"a"},{"name":"no email"}]})", "missing field `email`"},
        {R"({"data":[],"total_count":-1})", "invalid value"},
        {R"({"data":[],"total_count":1.5})", "invalid type"},
        {R"({"data":[],"total_count":null})", "invalid type: null"},
        {R"({"data":{}})", "invalid type"},
        {R"({"data":[],"data":[]})", "duplicate field `data`"},
        {R"("x")", "struct ListEnvelope"},
    };
    for (const auto& c : list_cases) {
        auto r = parse_user_list(c.body);
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().kind(), ErrorKind::UnexpectedResponse) << c.body;
        EXPECT_THAT(r.error().text(), HasSubstr(c.message_part)) << c.body;
    }
    // The search envelope needs user_list, and one user with a flag of 3 fails it whole.
    const Case search_cases[] = {
        {R"({"data":[]})", "missing field `user_list`"},
        {R"({"user_list":[{"email":"a","is_staff":3}]})", "0 vagy 1 helyett: 3"},
        {R"([1])", "struct SearchEnvelope"},
    };
    for (const auto& c : search_cases) {
        auto r = parse_user_search(c.body);
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().kind(), ErrorKind::UnexpectedResponse) << c.body;
        EXPECT_THAT(r.error().text(), HasSubstr(c.message_part)) << c.body;
    }
    // Leading spaces before < still class the body as HTML.
    auto html = parse_user_search("  <html>");
    ASSERT_FALSE(html.ok());
    EXPECT_EQ(html.error().kind(), ErrorKind::ResponseNotJson);
}

// users_from_raw turns each raw record into the interface's form and keeps z before a. The unused
// member "other" is ignored.
TEST(UserEnvelopes, SearchKeepsTheServersOrder) {
    auto r = parse_user_search(R"({"user_list":[{"email":"z"},{"email":"a"}],"other":1})");
    ASSERT_TRUE(r.ok()) << error_debug(r.error());
    EXPECT_EQ(users_from_raw(*r), Json::parse(R"([
        {"email":"z","name":"","contactEmail":"","loginId":"","isStaff":false,"isActive":false,
         "quotaUsage":0,"quotaTotal":0,"role":"","createTime":null,"lastLogin":null,"lastAccessTime":null},
        {"email":"a","name":"","contactEmail":"","loginId":"","isStaff":false,"isActive":false,
         "quotaUsage":0,"quotaTotal":0,"role":"","createTime":null,"lastLogin":null,"lastAccessTime":null}])"));
}

// 200 and 201 pass and return the body unchanged, even an empty one. A 400 maps to
// UserAlreadyExists only if the body holds "already exists" in exactly that case, JSON or not.
// Other failures carry "HTTP", the status and the body, with a whitespace-only body shown as
// empty; 401 and 403 carry no text.
TEST(CreateUserCheck, StatusesAndTheAlreadyExistsText) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::optional<ErrorKind> kind;  // nullopt: passes
        std::string text;
    };
    const Case cases[] = {
        {200, R"({"email":"a"})", std::nullopt, ""},
        {201, "", std::nullopt, ""},
        {400, R"({"error_msg":"User a@b already exists."})", ErrorKind::UserAlreadyExists, ""},
        {400, "plain: already exists somewhere", ErrorKind::UserAlreadyExists, ""},
        {400, R"({"error_msg":"User Already Exists"})", ErrorKind::UnexpectedResponse,
         R"(HTTP 400: {"error_msg":"User Already Exists"})"},
        {400, R"({"error_msg":"password too short"})", ErrorKind::UnexpectedResponse,
         R"(HTTP 400: {"error_msg":"password too short"})"},
        {401, "", ErrorKind::InvalidCredentials, ""},
        {403, "", ErrorKind::UserManagementNotPermitted, ""},
        {404, "already exists", ErrorKind::UnexpectedResponse, "HTTP 404: already exists"},
        {500, "  ", ErrorKind::UnexpectedResponse, "HTTP 500: empty"},
    };
    for (const auto& c : cases) {
        auto r = check_create_user_response(c.status, c.body);
        if (!c.kind) {
            ASSERT_TRUE(r.ok()) << c.status;
            EXPECT_EQ(*r, c.body);
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.status << " " << c.body;
        EXPECT_EQ(r.error().kind(), *c.kind) << c.status << " " << c.body;
        EXPECT_EQ(r.error().text(), c.text) << c.status << " " << c.body;
    }
}

// A non-empty new_password wins, even over reset_tip. An empty or null one falls back to passwd,
// spaces kept. With neither set, a reset_tip gives an emailed-link answer even when blank; with
// none of the three, PasswordNotReturned. A wrongly typed member, an empty body or plain non-JSON
// text is UnexpectedResponse, but HTML is ResponseNotJson.
TEST(PasswordReplies, ResetOutcomes) {
    struct Case {
        std::string body;
        std::optional<Json> outcome;  // nullopt: an error of `kind`
        ErrorKind kind = ErrorKind::Other;
    };
    const Case cases[] = {
        {R"({"new_password":"Xy7!a"})", Json{{"kind", "newPassword"}, {"password", "Xy7!a"}}},
        {R"({"passwd":" spaced "})", Json{{"kind", "newPassword"}, {"password", " spaced "}}},
        {R"({"new_password":"","passwd":"p2"})", Json{{"kind", "newPassword"}, {"password", "p2"}}},
        {R"({"new_password":null,"passwd":"p3"})", Json{{"kind", "newPassword"}, {"password", "p3"}}},
        {R"({"new_password":"p1","reset_tip":"sent"})", Json{{"kind", "newPassword"}, {"password", "p1"}}},
        {R"({"reset_tip":"A link was sent to a@b."})",
         Json{{"kind", "emailedLink"}, {"tip", "A link was sent to a@b."}}},
        {R"({"new_password":"","passwd":"","reset_tip":" "})", Json{{"kind", "emailedLink"}, {"tip", " "}}},
        {"{}", std::nullopt, ErrorKind::PasswordNotReturned},
        {R"({"new_password":null,"passwd":"","reset_tip":null,"x":1})", std::nullopt,
         ErrorKind::PasswordNotReturned},
        {"  <html>reset</html>", std::nullopt, ErrorKind::ResponseNotJson},
        {R"({"new_password":5})", std::nullopt, ErrorKind::UnexpectedResponse},
        {"", std::nullopt, ErrorKind::UnexpectedResponse},
        {"not json", std::nullopt, ErrorKind::UnexpectedResponse},
    };
    for (const auto& c : cases) {
        auto r = parse_reset_password_reply(c.body);
        if (c.outcome) {
            ASSERT_TRUE(r.ok()) << c.body << " → " << error_debug(r.error());
            EXPECT_EQ(r->to_json(), *c.outcome) << c.body;
            // Also compared as text, so the key order, kind then password or tip, is fixed.
            EXPECT_EQ(r->to_json().dump(), c.outcome->dump()) << "key order of " << c.body;
        } else {
            ASSERT_FALSE(r.ok()) << c.body;
            EXPECT_EQ(r.error().kind(), c.kind) << c.body;
        }
    }
}

// Success needs 200 or 201 with a JSON body, and a 200 holding error_msg fails with the raw body
// as text. A 400 is WeakPassword: a non-empty error_msg is used verbatim, otherwise the raw body,
// "HTML" for a page or "empty" for none. Other unmapped statuses carry "HTTP", the status and the
// body.
TEST(PasswordReplies, SetPasswordStatuses) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::optional<ErrorKind> kind;
        std::string text;
    };
    // 400 characters, so the detail is cut to 300 x's followed by an ellipsis.
    const std::string long_body(400, 'x');
    const Case cases[] = {
        {200, R"({"email":"x@y","name":"X"})", std::nullopt, ""},
        {201, "{}", std::nullopt, ""},
        {200, "", ErrorKind::ResponseNotJson, ""},
        {201, "<html>", ErrorKind::ResponseNotJson, ""},
        {200, R"({"error_msg":"Permission denied"})", ErrorKind::UnexpectedResponse,
         R"({"error_msg":"Permission denied"})"},
        {400, R"({"error_msg":"Password is too weak."})", ErrorKind::WeakPassword, "Password is too weak."},
        {400, R"({"error_msg":"  padded "})", ErrorKind::WeakPassword, "  padded "},
        {400, R"({"error_msg":""})", ErrorKind::WeakPassword, R"({"error_msg":""})"},
        {400, R"({"detail":"weak"})", ErrorKind::WeakPassword, R"({"detail":"weak"})"},
        {400, "<html><body>bad</body></html>", ErrorKind::WeakPassword, "HTML"},
        {400, "", ErrorKind::WeakPassword, "empty"},
        {400, long_body, ErrorKind::WeakPassword, std::string(300, 'x') + "…"},
        {401, "", ErrorKind::InvalidCredentials, ""},
        {403, "", ErrorKind::UserManagementNotPermitted, ""},
        {404, "", ErrorKind::UserNotFound, ""},
        {409, R"({"error_msg":"conflict"})", ErrorKind::UnexpectedResponse, R"(HTTP 409: {"error_msg":"conflict"})"},
        {500, "", ErrorKind::UnexpectedResponse, "HTTP 500: empty"},
    };
    for (const auto& c : cases) {
        auto r = classify_password_reply(c.status, c.body);
        if (!c.kind) {
            EXPECT_TRUE(r.ok()) << c.status;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.status << " " << c.body;
        EXPECT_EQ(r.error().kind(), *c.kind) << c.status << " " << c.body;
        EXPECT_EQ(r.error().text(), c.text) << c.status << " " << c.body;
    }
}

// Quotas from 0 to 1073741824 MB pass. One past either end, and the int64 extremes, are
// InvalidQuota.
TEST(UserInputs, QuotaLimitAndUpdateForm) {
    for (std::int64_t ok_mb : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1073741824}})
        EXPECT_TRUE(check_quota_mb(ok_mb).ok()) << ok_mb;
    for (std::int64_t bad : {std::int64_t{1073741825}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()}) {
        auto r = check_quota_mb(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidQuota) << bad;
    }

    UserUpdateInput all;
    all.is_staff = true;
    all.quota_total_mb = std::int64_t{0};
    all.is_active = false;
    all.name = "";
    // The form order is name, is_active, quota_total, is_staff whatever order the fields were set
    // in. Booleans go as False and True, and an empty name and a 0 quota are still sent.
    EXPECT_EQ(user_update_form(all),
              (FormPairs{{"name", ""}, {"is_active", "False"}, {"quota_total", "0"}, {"is_staff", "True"}}));
    UserUpdateInput deactivate;
    deactivate.is_active = false;
    EXPECT_EQ(user_update_form(deactivate), (FormPairs{{"is_active", "False"}}));
    UserUpdateInput no_quota;
    no_quota.quota_total_mb = NoIndividualQuota{};
    // NoIndividualQuota is sent as a quota_total of -1.
    EXPECT_EQ(user_update_form(no_quota), (FormPairs{{"quota_total", "-1"}}));
    // An input with nothing set gives an empty form.
    EXPECT_TRUE(user_update_form(UserUpdateInput{}).empty());

    // user_path percent-encodes the whole address as one segment, space and / included, and ends
    // with a slash.
    EXPECT_EQ(user_path("x@y"), "api/v2.1/admin/users/x%40y/");
    EXPECT_EQ(user_path("a b/c?d"), "api/v2.1/admin/users/a%20b%2Fc%3Fd/");
}

}  // namespace
}  // namespace palvoria
