// The account commands end to end: handler → client → fake Seafile server
// over TLS on 127.0.0.1, and back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "users_harness.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using users_test::Answer;
using users_test::FakeReply;
using users_test::FakeSeafile;
using users_test::minimal_user;
using users_test::state_for;

// Server record reused as the reply for create and update. It sets only email, name, is_active and
// quota_total; the other keys the commands return come from defaults.
const Json kFullUser = Json::parse(R"({"email":"x@y","name":"X","is_active":true,"quota_total":1048576})");

// ---------------------------------------------------------------- listing

TEST(ListUsers, SendsThePageAsGivenAndEchoesIt) {
    FakeSeafile f;
    // The reply holds one user with only an email and no total_count. The answer therefore shows
    // the defaults: empty texts, false flags, zero quotas, null times and a total of 0.
    f.on("GET", "api/v2.1/admin/users/", FakeReply::json(200, {{"data", Json::array({minimal_user("a@b")})}}));
    AppState state = state_for(&f);

    // A perPage of 0 is not refused locally; it reaches the server as per_page=0.
    Answer a = RUN_CMD(state, list_users, Json{{"page", 1}, {"perPage", 0}});
    // Each command call makes exactly one request.
    ASSERT_EQ(f.request_count(), 1u);
    const auto r = f.last_request();
    EXPECT_EQ(r.method, "GET");
    // The arguments become page and per_page in that order, with the camelCase name turned into
    // the server's snake_case.
    EXPECT_EQ(r.target, "/api/v2.1/admin/users/?page=1&per_page=0");
    // The session from state_for authenticates with the header value "Token T".
    EXPECT_EQ(r.header("Authorization"), "Token T");
    EXPECT_EQ(r.header("Accept"), "application/json");
    const Json& out = a.json();
    // The users keep their fixed twelve-key order. The page and perPage echoed at the end come
    // from the arguments, not the reply.
    EXPECT_EQ(out.dump(),
              R"({"users":[{"email":"a@b","name":"","contactEmail":"","loginId":"","isStaff":false,)"
              R"("isActive":false,"quotaUsage":0,"quotaTotal":0,"role":"","createTime":null,"lastLogin":null,)"
              R"("lastAccessTime":null}],"totalCount":0,"page":1,"perPage":0})");
}

// The reply's own page 9 and per_page 1 are ignored; only total_count reaches the answer.
TEST(ListUsers, ReadsTheTotalButNotTheServersPaging) {
    FakeSeafile f;
    f.on("GET", "api/v2.1/admin/users/",
         FakeReply::json(200, {{"data", Json::array()}, {"total_count", 1234}, {"page", 9}, {"per_page", 1}}));
    AppState state = state_for(&f);
    // 4294967295 is the largest unsigned 32-bit page and passes untouched into the query and the
    // echo. 4294967296 is refused in BadArgumentsAndNoSessionSendNothing.
    Answer a = RUN_CMD(state, list_users, Json{{"page", 4294967295u}, {"perPage", 25}});
    EXPECT_EQ(f.last_request().query, "page=4294967295&per_page=25");
    EXPECT_EQ(a.json(), Json::parse(R"({"users":[],"totalCount":1234,"page":4294967295,"perPage":25})"));
}

// Each row pairs a reply with the code it must map to and a piece of the detail. An empty piece
// matches any detail.
TEST(ListUsers, ReplyFailures) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail_part;
    };
    // 401 and 403 map to their own codes whatever the body. 404 and 500 fall to
    // unexpectedResponse, with "HTTP", the status and the body (or "empty" for no body) in the
    // detail. A 200 that lacks data, has a flag of 2 or is HTML fails in the reader instead.
    const Case cases[] = {
        {FakeReply::json(200, {{"total_count", 3}}), "unexpectedResponse", "missing field `data`"},
        {FakeReply::json(200, {{"data", Json::array({Json{{"email", "a"}, {"is_active", 2}}})}}),
         "unexpectedResponse", "0 vagy 1 helyett: 2"},
        {FakeReply::html(200), "responseNotJson", ""},
        {FakeReply::status_only(401), "invalidCredentials", ""},
        {FakeReply::error_msg(403, "no"), "userManagementNotPermitted", ""},
        {FakeReply::error_msg(404, "gone"), "unexpectedResponse", R"(HTTP 404: {"error_msg":"gone"})"},
        {FakeReply::text(500, ""), "unexpectedResponse", "HTTP 500: empty"},
    };
    // A new server per case makes the case's reply the only answer on the route.
    for (const auto& c : cases) {
        FakeSeafile f;
        f.on("GET", "api/v2.1/admin/users/", c.reply);
        AppState state = state_for(&f);
        Answer a = RUN_CMD(state, list_users, Json{{"page", 1}, {"perPage", 10}});
        // The status and body go into the failure message so a wrong mapping shows which row
        // broke.
        EXPECT_EQ(a.code(), c.code) << c.reply.status << " " << c.reply.body;
        EXPECT_THAT(a.detail(), HasSubstr(c.detail_part)) << c.reply.body;
    }
}

// Setting cut_after to 3 makes the fake server cut the reply body short. The client must class
// this as a network failure, not as a reply that is not JSON or an unexpected one.
TEST(ListUsers, ABodyCutShortIsANetworkFailure) {
    FakeSeafile f;
    FakeReply cut = FakeReply::json(200, {{"data", Json::array()}});
    cut.cut_after = 3;
    f.on("GET", "api/v2.1/admin/users/", cut);
    AppState state = state_for(&f);
    Answer a = RUN_CMD(state, list_users, Json{{"page", 1}, {"perPage", 10}});
    EXPECT_EQ(a.code(), "network");
}

// A negative page, a fractional page, a missing perPage and a page one past the unsigned 32-bit
// range are each argument errors. They are raised before anything is sent.
TEST(ListUsers, BadArgumentsAndNoSessionSendNothing) {
    FakeSeafile f;
    AppState connected = state_for(&f);
    for (const Json& args : {Json{{"page", -1}, {"perPage", 1}}, Json{{"page", 1.5}, {"perPage", 1}},
                             Json{{"page", 1}}, Json{{"page", 4294967296LL}, {"perPage", 1}}}) {
        Answer a = RUN_CMD(connected, list_users, args);
        ASSERT_TRUE(a.args_error) << args.dump();
        // The message starts with the fixed prefix that names the offending argument.
        EXPECT_THAT(*a.args_error, StartsWith("invalid args `"));
    }
    // A state built from nullptr has no server session. Both read commands refuse it with
    // notConnectedToServer.
    AppState offline = state_for(nullptr);
    EXPECT_EQ(RUN_CMD(offline, list_users, Json{{"page", 1}, {"perPage", 1}}).code(), "notConnectedToServer");
    EXPECT_EQ(RUN_CMD(offline, search_users, Json{{"query", "a"}}).code(), "notConnectedToServer");
    // The count covers the connected state too, so none of the refused arguments reached the
    // server.
    EXPECT_EQ(f.request_count(), 0u);
}

// The query goes out exactly as given, spaces included, as a single form value. A space becomes +,
// & becomes %26, # becomes %23, = becomes %3D, and non-ASCII text becomes its UTF-8 bytes in
// percent form. An empty query still sends "query=".
TEST(SearchUsers, TheQueryTravelsUntrimmedAsOneEncodedValue) {
    struct Case {
        std::string query;
        std::string sent;
    };
    const Case cases[] = {
        {" a&b ", "query=+a%26b+"},
        {"", "query="},
        {"x#y=z", "query=x%23y%3Dz"},
        {"árvíztűrő", "query=%C3%A1rv%C3%ADzt%C5%B1r%C5%91"},
    };
    // One server serves every case, and last_request reads the newest request.
    FakeSeafile f;
    f.on("GET", "api/v2.1/admin/search-user/",
         FakeReply::json(200, {{"user_list", Json::array({minimal_user("b"), minimal_user("a")})}}));
    AppState state = state_for(&f);
    for (const auto& c : cases) {
        Answer a = RUN_CMD(state, search_users, Json{{"query", c.query}});
        const auto r = f.last_request();
        EXPECT_EQ(r.path, "/api/v2.1/admin/search-user/");
        EXPECT_EQ(r.query, c.sent);
        // Decoding the sent value gives back the original text, so the encoding loses nothing.
        EXPECT_EQ(r.query_value("query"), c.query);
        ASSERT_TRUE(a.json().is_array());
        ASSERT_EQ(a.json().size(), 2u);
        // The results keep the server's order, b before a, with no sorting.
        EXPECT_EQ(a.json()[0]["email"], "b");
        EXPECT_EQ(a.json()[1]["email"], "a");
    }
}

// on_sequence answers three calls in turn: a correct envelope, a data envelope like the list
// reply, and a 404.
TEST(SearchUsers, EnvelopeRules) {
    FakeSeafile f;
    f.on_sequence("GET", "api/v2.1/admin/search-user/",
                  {FakeReply::json(200, {{"user_list", Json::array()}}), FakeReply::json(200, {{"data", Json::array()}}),
                   FakeReply::error_msg(404, "x")});
    AppState state = state_for(&f);
    // An empty user_list gives an empty array, not an error.
    EXPECT_EQ(RUN_CMD(state, search_users, Json{{"query", "q"}}).json(), Json::array());
    // The search reader requires user_list and does not fall back to data.
    Answer missing = RUN_CMD(state, search_users, Json{{"query", "q"}});
    EXPECT_EQ(missing.code(), "unexpectedResponse");
    EXPECT_THAT(missing.detail(), HasSubstr("missing field `user_list`"));
    // The 404 here is not mapped to userNotFound as the account commands map it; a search 404
    // stays unexpectedResponse.
    EXPECT_EQ(RUN_CMD(state, search_users, Json{{"query", "q"}}).code(), "unexpectedResponse");
}

// ---------------------------------------------------------------- creating

TEST(CreateUser, SendsTheTrimmedAddressAndTheFormInOrder) {
    // Create is a POST to the users collection, answered here with 201 and the full record.
    FakeSeafile f;
    f.on("POST", "api/v2.1/admin/users/", FakeReply::json(201, kFullUser));
    AppState state = state_for(&f);

    // The padded email checks trimming. The password holds &, = and + to check form encoding.
    Answer a = RUN_CMD(state, create_user, Json{{"input", {{"email", " x@y "}, {"password", "s3cret&=+"}}}});
    auto r = f.last_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v2.1/admin/users/");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    // The email is trimmed and its @ encoded as %40, and every special byte of the password is
    // encoded. is_staff is sent as False when absent, while name and quota are left out.
    EXPECT_EQ(r.body, "email=x%40y&password=s3cret%26%3D%2B&is_staff=False");
    // The answer is the server's record in the interface's form, with quota_total read back as
    // quotaTotal.
    EXPECT_EQ(a.json()["email"], "x@y");
    EXPECT_EQ(a.json()["quotaTotal"], 1048576);

    // Every member given: name untrimmed, quota in megabytes as given.
    a = RUN_CMD(state, create_user,
                Json{{"input",
                      {{"email", "n@m"}, {"password", ""}, {"name", " Nóra "}, {"quotaTotalMb", 1073741824},
                       {"isStaff", true}, {"unknown", [] { return Json::array(); }()}}}});
    // The form order is fixed by the command, not by the input: email, password, is_staff, name,
    // quota_total. The empty password and the padded name go as given, 1073741824 MB is the
    // largest quota taken, and the unknown member is dropped.
    ASSERT_TRUE(a.value) << a.code();
    EXPECT_EQ(f.last_request().form(), (std::vector<std::pair<std::string, std::string>>{
                                           {"email", "n@m"},
                                           {"password", ""},
                                           {"is_staff", "True"},
                                           {"name", " Nóra "},
                                           {"quota_total", "1073741824"}}));

    // Null name and quota count as absent; an empty name is a name; 0 is a quota.
    a = RUN_CMD(state, create_user,
                Json{{"input", {{"email", "n@m"}, {"password", "p"}, {"name", nullptr}, {"quotaTotalMb", nullptr}}}});
    ASSERT_TRUE(a.value) << a.code();
    // A null name and a null quota leave both out of the form.
    EXPECT_EQ(f.last_request().body, "email=n%40m&password=p&is_staff=False");
    a = RUN_CMD(state, create_user,
                Json{{"input", {{"email", "n@m"}, {"password", "p"}, {"name", ""}, {"quotaTotalMb", 0}}}});
    ASSERT_TRUE(a.value) << a.code();
    // An empty name and a quota of 0 are both sent, so only absence or null drops a member.
    EXPECT_EQ(f.last_request().body, "email=n%40m&password=p&is_staff=False&name=&quota_total=0");
}

// Each row runs without a session, and all but the last also with one. Local checks must give the
// same code either way, which holds only if they run before the session is looked at.
TEST(CreateUser, LocalRefusalsComeBeforeTheSessionAndSendNothing) {
    struct Case {
        Json input;
        std::string code;
    };
    // 1073741825 is one past the 1073741824 MB ceiling, and -1 is one below zero.
    const Case cases[] = {
        {{{"email", "a@b@c"}, {"password", "p"}}, "invalidEmail"},
        {{{"email", "  "}, {"password", "p"}}, "invalidEmail"},
        {{{"email", "@b"}, {"password", "p"}}, "invalidEmail"},
        {{{"email", "a@b"}, {"password", "p"}, {"quotaTotalMb", 1073741825}}, "invalidQuota"},
        {{{"email", "a@b"}, {"password", "p"}, {"quotaTotalMb", -1}}, "invalidQuota"},
        // The address is checked before the quota.
        {{{"email", "bad"}, {"password", "p"}, {"quotaTotalMb", -1}}, "invalidEmail"},
        {{{"email", "a@b"}, {"password", "p"}}, "notConnectedToServer"},
    };
    FakeSeafile f;
    AppState connected = state_for(&f);
    AppState offline = state_for(nullptr);
    for (const auto& c : cases) {
        // Offline, a valid input passes the local checks and stops at the session with
        // notConnectedToServer.
        EXPECT_EQ(RUN_CMD(offline, create_user, Json{{"input", c.input}}).code(), c.code) << c.input.dump();
        if (c.code != "notConnectedToServer") {
            EXPECT_EQ(RUN_CMD(connected, create_user, Json{{"input", c.input}}).code(), c.code) << c.input.dump();
        }
    }
    // No row sent a request, even with a session.
    EXPECT_EQ(f.request_count(), 0u);
}

TEST(CreateUser, UnreadableInputsAreArgumentErrors) {
    // Missing fields, wrong JSON types, fractions, numeric strings, values past the signed 64-bit
    // range and a non-object input are argument errors. So is a null isStaff, although a null name
    // or quota counts as absent. Well-typed but out-of-range values give invalidEmail or
    // invalidQuota instead.
    const Json inputs[] = {
        Json{{"password", "p"}},
        Json{{"email", "a@b"}},
        Json{{"email", 5}, {"password", "p"}},
        Json{{"email", "a@b"}, {"password", nullptr}},
        Json{{"email", "a@b"}, {"password", "p"}, {"isStaff", nullptr}},
        Json{{"email", "a@b"}, {"password", "p"}, {"quotaTotalMb", 1.5}},
        Json{{"email", "a@b"}, {"password", "p"}, {"quotaTotalMb", "10"}},
        Json{{"email", "a@b"}, {"password", "p"}, {"quotaTotalMb", 9223372036854775808ULL}},
        Json{{"email", "a@b"}, {"password", "p"}, {"name", 3}},
        Json("not a record"),
    };
    FakeSeafile f;
    AppState state = state_for(&f);
    for (const Json& input : inputs) {
        Answer a = RUN_CMD(state, create_user, Json{{"input", input}});
        ASSERT_TRUE(a.args_error) << input.dump();
        // The prefix names both the argument and the command.
        EXPECT_THAT(*a.args_error, StartsWith("invalid args `input` for command `create_user`: ")) << input.dump();
    }
    Answer missing = RUN_CMD(state, create_user, Json{{"input", Json{{"password", "hunter2"}}}});
    // The message names the missing field.
    EXPECT_THAT(*missing.args_error, HasSubstr("missing field `email`"));
    Answer wrong = RUN_CMD(state, create_user, Json{{"input", Json{{"email", "a@b"}, {"password", "p"},
                                                                    {"quotaTotalMb", "hunter2"}}}});
    // The error for a wrongly typed quota must not repeat the value given, so text put in the
    // wrong member stays out of the message.
    EXPECT_THAT(*wrong.args_error, Not(HasSubstr("hunter2")));
    EXPECT_EQ(f.request_count(), 0u);
}

// A 400 becomes userAlreadyExists only when its body holds "already exists"; other 400 bodies stay
// unexpectedResponse with status and body in the detail. A 404 with that text is also
// unexpectedResponse, so only a 400 is checked for it.
TEST(CreateUser, ReplyStatuses) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;
    };
    // The last row is a 200 whose record has no email, which fails when read back with the
    // reader's message and its position.
    const Case cases[] = {
        {FakeReply::error_msg(400, "User x@y already exists."), "userAlreadyExists", ""},
        {FakeReply::error_msg(400, "Password is too short."), "unexpectedResponse",
         R"(HTTP 400: {"error_msg":"Password is too short."})"},
        {FakeReply::error_msg(404, "already exists"), "unexpectedResponse",
         R"(HTTP 404: {"error_msg":"already exists"})"},
        {FakeReply::status_only(401), "invalidCredentials", ""},
        {FakeReply::status_only(403), "userManagementNotPermitted", ""},
        {FakeReply::html(200), "responseNotJson", ""},
        {FakeReply::json(200, {{"name", "no email"}}), "unexpectedResponse", "missing field `email` at line 1"},
    };
    for (const auto& c : cases) {
        FakeSeafile f;
        f.on("POST", "api/v2.1/admin/users/", c.reply);
        AppState state = state_for(&f);
        Answer a = RUN_CMD(state, create_user, Json{{"input", {{"email", "x@y"}, {"password", "p"}}}});
        EXPECT_EQ(a.code(), c.code) << c.reply.body;
        // An empty detail leaves the detail unchecked for that row.
        if (!c.detail.empty()) {
            EXPECT_THAT(a.detail(), HasSubstr(c.detail)) << c.reply.body;
        }
    }
}

// ---------------------------------------------------------------- updating

TEST(UpdateUser, FormsFollowTheGivenMembers) {
    // Each update input maps to the form it must produce. An empty input, or one with only null or
    // unknown members, still sends a PUT with an empty body.
    struct Case {
        Json input;
        std::string body;
    };
    // A null quota means no individual quota and is sent as -1, unlike create, which leaves a null
    // quota out. The form order is name, is_active, quota_total, is_staff whatever order the input
    // uses.
    const Case cases[] = {
        {Json::object(), ""},
        {{{"name", nullptr}}, ""},
        {{{"isActive", nullptr}, {"isStaff", nullptr}, {"other", 1}}, ""},
        {{{"isActive", false}}, "is_active=False"},
        {{{"isActive", true}, {"isStaff", false}}, "is_active=True&is_staff=False"},
        {{{"quotaTotalMb", nullptr}, {"name", ""}}, "name=&quota_total=-1"},
        {{{"quotaTotalMb", 0}}, "quota_total=0"},
        {{{"quotaTotalMb", 1073741824}}, "quota_total=1073741824"},
        {{{"isStaff", true}, {"quotaTotalMb", 5}, {"isActive", true}, {"name", " A & B "}},
         "name=+A+%26+B+&is_active=True&quota_total=5&is_staff=True"},
    };
    FakeSeafile f;
    // The address forms one encoded path segment, with @ as %40.
    f.on("PUT", "api/v2.1/admin/users/x%40y/", FakeReply::json(200, kFullUser));
    AppState state = state_for(&f);
    for (const auto& c : cases) {
        // The address " x@y\t" is trimmed to x@y before it goes into the path.
        Answer a = RUN_CMD(state, update_user, Json{{"email", " x@y\t"}, {"input", c.input}});
        ASSERT_TRUE(a.value) << c.input.dump() << " → " << a.code();
        const auto r = f.last_request();
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.target, "/api/v2.1/admin/users/x%40y/");
        EXPECT_EQ(r.body, c.body) << c.input.dump();
        EXPECT_EQ(a.json()["email"], "x@y");
        // The answer is the full twelve-key record, although the reply sets only four fields.
        EXPECT_EQ(a.json().size(), 12u);
    }
    // Each case, empty ones included, made exactly one PUT.
    EXPECT_EQ(f.request_count(), std::size(cases));
}

// These checks need no session. A blank address gives emptyUsername and an out-of-range quota
// gives invalidQuota.
TEST(UpdateUser, LocalRefusalsAndArgumentErrors) {
    FakeSeafile f;
    AppState connected = state_for(&f);
    AppState offline = state_for(nullptr);
    EXPECT_EQ(RUN_CMD(offline, update_user, Json{{"email", "  "}, {"input", Json::object()}}).code(), "emptyUsername");
    // The ideographic space U+3000 counts as blank. emptyUsername wins over the bad quota, so the
    // address is checked first.
    EXPECT_EQ(RUN_CMD(offline, update_user, Json{{"email", " \u3000"}, {"input", {{"quotaTotalMb", -1}}}}).code(),
              "emptyUsername");
    // -1 and 1073741825 fall just outside 0..1073741824 MB, and both states give the same code.
    for (const Json& quota : {Json(-1), Json(1073741825)}) {
        EXPECT_EQ(RUN_CMD(offline, update_user, Json{{"email", "x"}, {"input", {{"quotaTotalMb", quota}}}}).code(),
                  "invalidQuota");
        EXPECT_EQ(RUN_CMD(connected, update_user, Json{{"email", "x"}, {"input", {{"quotaTotalMb", quota}}}}).code(),
                  "invalidQuota");
    }
    // An address need not look like one to name an existing account.
    EXPECT_EQ(RUN_CMD(offline, update_user, Json{{"email", "plain"}, {"input", Json::object()}}).code(),
              "notConnectedToServer");
    // 1.0 and 1e3 are refused as quotas although whole, since they are JSON floats. The string
    // "true" is not a flag, 1 is not a name, 2^63 is past int64, and an array is not an input
    // record.
    for (const Json& input : {Json{{"quotaTotalMb", 1.0}}, Json{{"quotaTotalMb", 1e3}}, Json{{"isActive", "true"}},
                              Json{{"name", 1}}, Json{{"quotaTotalMb", 9223372036854775808ULL}}, Json::array()}) {
        Answer a = RUN_CMD(connected, update_user, Json{{"email", "x@y"}, {"input", input}});
        ASSERT_TRUE(a.args_error) << input.dump();
        EXPECT_THAT(*a.args_error, StartsWith("invalid args `input` for command `update_user`"));
    }
    EXPECT_EQ(f.request_count(), 0u);
}

// For update, a 404 maps to userNotFound. A 200 whose quota_total is a string fails while being
// read.
TEST(UpdateUser, ReplyStatuses) {
    struct Case {
        FakeReply reply;
        std::string code;
    };
    const Case cases[] = {
        {FakeReply::error_msg(404, "User not found."), "userNotFound"},
        {FakeReply::status_only(401), "invalidCredentials"},
        {FakeReply::status_only(403), "userManagementNotPermitted"},
        {FakeReply::error_msg(400, "bad"), "unexpectedResponse"},
        {FakeReply::html(200), "responseNotJson"},
        {FakeReply::json(200, {{"email", "x@y"}, {"quota_total", "big"}}), "unexpectedResponse"},
    };
    for (const auto& c : cases) {
        FakeSeafile f;
        f.on("PUT", "api/v2.1/admin/users/x%40y/", c.reply);
        AppState state = state_for(&f);
        EXPECT_EQ(RUN_CMD(state, update_user, Json{{"email", "x@y"}, {"input", {{"isActive", true}}}}).code(), c.code)
            << c.reply.body;
    }
}

// ---------------------------------------------------------------- addresses in paths

TEST(AccountPaths, AddressesAreOneEncodedSegmentAndDotSegmentsAreRefused) {
    // fallback answers every request, so each command reaches the server once its path is built.
    FakeSeafile f;
    f.fallback([](const users_test::RecordedRequest&) { return FakeReply::json(200, {{"email", "e"}}); });
    AppState state = state_for(&f);

    // The dots inside a longer segment are kept. ? and # are encoded so they stay in the path
    // instead of starting a query or fragment.
    RUN_CMD(state, delete_user, Json{{"email", "a..b?c#d"}});
    EXPECT_EQ(f.last_request().target, "/api/v2.1/admin/users/a..b%3Fc%23d/");
    // The address is trimmed and é becomes its UTF-8 bytes %C3%A9. reset-password follows the
    // encoded address.
    RUN_CMD(state, reset_user_password, Json{{"email", " é@x "}});
    EXPECT_EQ(f.last_request().target, "/api/v2.1/admin/users/%C3%A9%40x/reset-password/");
    // Clearing the record makes the count below cover only the dot cases.
    f.clear_requests();

    // Each address, trimmed and split at / or \, has a part that is . or .. and gives invalidUrl
    // before any request. This holds for all four commands that put an address in the path.
    for (const char* dots : {".", "..", " .. ", "a/../b", "..\\x"}) {
        EXPECT_EQ(RUN_CMD(state, update_user, Json{{"email", dots}, {"input", Json::object()}}).code(), "invalidUrl");
        EXPECT_EQ(RUN_CMD(state, delete_user, Json{{"email", dots}}).code(), "invalidUrl");
        EXPECT_EQ(RUN_CMD(state, reset_user_password, Json{{"email", dots}}).code(), "invalidUrl");
        EXPECT_EQ(RUN_CMD(state, set_user_password, Json{{"email", dots}, {"password", "p"}}).code(), "invalidUrl");
    }
    EXPECT_EQ(f.request_count(), 0u);
}

// ---------------------------------------------------------------- deleting

TEST(DeleteUser, SendsADeleteAndMapsStatuses) {
    // An empty code means the command must succeed.
    struct Case {
        FakeReply reply;
        std::string code;  // "" : success
    };
    const Case cases[] = {
        {FakeReply::json(200, {{"success", true}}), ""},
        {FakeReply::html(200), "responseNotJson"},  // nothing shows the account is gone
        {FakeReply::error_msg(404, "User x@y not found."), "userNotFound"},
        {FakeReply::status_only(401), "invalidCredentials"},
        {FakeReply::status_only(403), "userManagementNotPermitted"},
        {FakeReply::text(500, ""), "unexpectedResponse"},
    };
    for (const auto& c : cases) {
        FakeSeafile f;
        f.on("DELETE", "api/v2.1/admin/users/x%40y/", c.reply);
        AppState state = state_for(&f);
        // The tab and space around the address are trimmed, and the DELETE carries no body.
        Answer a = RUN_CMD(state, delete_user, Json{{"email", "\tx@y "}});
        ASSERT_EQ(f.request_count(), 1u);
        EXPECT_EQ(f.last_request().method, "DELETE");
        EXPECT_TRUE(f.last_request().body.empty());
        if (c.code.empty()) {
            ASSERT_TRUE(a.value) << a.code();
            // A successful delete answers null, not the server's body.
            EXPECT_TRUE(a.value->is_null());
        } else {
            EXPECT_EQ(a.code(), c.code);
        }
    }
    AppState offline = state_for(nullptr);
    // A blank address is refused before the session check. A good address then fails on the
    // missing session.
    EXPECT_EQ(RUN_CMD(offline, delete_user, Json{{"email", " "}}).code(), "emptyUsername");
    EXPECT_EQ(RUN_CMD(offline, delete_user, Json{{"email", "x@y"}}).code(), "notConnectedToServer");
}

// ---------------------------------------------------------------- passwords

TEST(ResetUserPassword, ReplyForms) {
    // A reset answer is either a new password or a tip that a link was emailed. An empty
    // new_password falls back to passwd.
    struct Case {
        FakeReply reply;
        std::optional<Json> result;
        std::string code;
    };
    const Case cases[] = {
        {FakeReply::json(200, {{"new_password", "Gen3rated!"}}), Json{{"kind", "newPassword"}, {"password", "Gen3rated!"}},
         ""},
        {FakeReply::json(200, {{"new_password", ""}, {"passwd", "p2"}}),
         Json{{"kind", "newPassword"}, {"password", "p2"}}, ""},
        {FakeReply::json(200, {{"reset_tip", "Link sent."}}), Json{{"kind", "emailedLink"}, {"tip", "Link sent."}}, ""},
        {FakeReply::json(200, Json::object()), std::nullopt, "passwordNotReturned"},
        {FakeReply::html(200), std::nullopt, "responseNotJson"},
        {FakeReply::json(200, {{"passwd", 1}}), std::nullopt, "unexpectedResponse"},
        {FakeReply::error_msg(404, "nope"), std::nullopt, "userNotFound"},
        {FakeReply::error_msg(400, "weak"), std::nullopt, "unexpectedResponse"},
    };
    for (const auto& c : cases) {
        FakeSeafile f;
        f.on("PUT", "api/v2.1/admin/users/x%40y/reset-password/", c.reply);
        AppState state = state_for(&f);
        // Reset is a PUT with an empty body on the address's reset-password path.
        Answer a = RUN_CMD(state, reset_user_password, Json{{"email", " x@y "}});
        ASSERT_EQ(f.request_count(), 1u);
        EXPECT_EQ(f.last_request().method, "PUT");
        EXPECT_EQ(f.last_request().body, "");
        if (c.result) {
            // Compared as dumped text, so the key order is checked too: kind first, then password
            // or tip.
            EXPECT_EQ(a.json().dump(), c.result->dump());
        } else {
            EXPECT_EQ(a.code(), c.code) << c.reply.body;
        }
    }
    FakeSeafile f;
    f.on("PUT", "api/v2.1/admin/users/x%40y/reset-password/", FakeReply::error_msg(400, "Bad."));
    AppState state = state_for(&f);
    // For an unmapped status the detail is "HTTP", the status and the body as received.
    EXPECT_EQ(RUN_CMD(state, reset_user_password, Json{{"email", "x@y"}}).detail(), R"(HTTP 400: {"error_msg":"Bad."})");
    AppState offline = state_for(nullptr);
    // An empty address is refused without a session.
    EXPECT_EQ(RUN_CMD(offline, reset_user_password, Json{{"email", ""}}).code(), "emptyUsername");
}

// Set-password PUTs only the password member, untrimmed, to the user path. A 400 maps to
// weakPassword in each row. Its detail is the server's error_msg, "HTML" for a page or "empty" for
// no body.
TEST(SetUserPassword, SendsOnlyThePasswordAndClassifiesTheReply) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;
    };
    const Case cases[] = {
        {FakeReply::json(200, {{"email", "x@y"}}), "", ""},
        {FakeReply::error_msg(400, "Password is too weak."), "weakPassword", "Password is too weak."},
        {FakeReply::html(400), "weakPassword", "HTML"},
        {FakeReply::text(400, ""), "weakPassword", "empty"},
        {FakeReply::status_only(401), "invalidCredentials", ""},
        {FakeReply::status_only(403), "userManagementNotPermitted", ""},
        {FakeReply::error_msg(404, "x"), "userNotFound", ""},
        {FakeReply::text(502, "bad gateway"), "unexpectedResponse", "HTTP 502: bad gateway"},
    };
    for (const auto& c : cases) {
        FakeSeafile f;
        f.on("PUT", "api/v2.1/admin/users/x%40y/", c.reply);
        AppState state = state_for(&f);
        Answer a = RUN_CMD(state, set_user_password, Json{{"email", "x@y "}, {"password", " new pw&"}});
        ASSERT_EQ(f.request_count(), 1u);
        // The leading space is kept as + and & is encoded as %26.
        EXPECT_EQ(f.last_request().body, "password=+new+pw%26");
        if (c.code.empty()) {
            ASSERT_TRUE(a.value) << a.code();
            EXPECT_TRUE(a.value->is_null());
        } else {
            EXPECT_EQ(a.code(), c.code);
            // The detail is compared exactly, and it is empty for codes that carry none.
            EXPECT_EQ(a.detail(), c.detail);
        }
    }
    FakeSeafile f;
    f.on("PUT", "api/v2.1/admin/users/x%40y/", FakeReply::json(200, Json::object()));
    AppState state = state_for(&f);
    // An empty password is still sent, as "password=".
    ASSERT_TRUE(RUN_CMD(state, set_user_password, Json{{"email", "x@y"}, {"password", ""}}).value);
    EXPECT_EQ(f.last_request().body, "password=");
    // A blank address is refused without a request.
    EXPECT_EQ(RUN_CMD(state, set_user_password, Json{{"email", "  "}, {"password", "p"}}).code(), "emptyUsername");
    // A missing password is an argument error.
    EXPECT_TRUE(RUN_CMD(state, set_user_password, Json{{"email", "x@y"}}).args_error.has_value());
    // Only the empty-password call reached this server.
    EXPECT_EQ(f.request_count(), 1u);
}

}  // namespace
}  // namespace palvoria
