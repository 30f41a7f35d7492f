// Share links and upload links: the page reader, the status map, and the
// three link commands against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/admin_links.h"
#include "harness.h"

namespace palvoria::shares_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Tests the admin share-link and upload-link endpoints. parse_links_page reads a page from the
// list key that belongs to the given LinkKind, and map_link_status maps HTTP statuses to error
// kinds. The list_links, get_link and revoke_link commands run through the Harness against fake
// routes under share-links/ and upload-links/, with the route chosen by the kind argument.
// Argument checks are refused before the session check, and no request is made for a refused call.
// The fake route is re-registered between calls to swap the reply.
TEST(LinkPageReader, DefaultsConversionsAndKinds) {
    auto page = parse_links_page(LinkKind::Share, R"({"share_link_list": [
        {"token": "t1"},
        {"token": "t2", "obj_name": "a.txt", "path": "/ignored", "creator_email": "c@x", "creator_name": "C",
         "ctime": "2024-05-01T10:00:00+02:00", "expire_date": "", "view_cnt": -3, "is_expired": true},
        {"token": "t3", "ctime": null, "expire_date": "2030-01-01T00:00:00.5Z", "view_cnt": 7}
    ], "count": 41, "other": null})");
    ASSERT_TRUE(page.ok()) << error_debug(page.error());
    // count is read as an unsigned number and is not compared with the number of links.
    EXPECT_EQ(page.value().count, 41u);
    Json out = Json::array();
    for (const auto& l : page.value().links) out.push_back(to_json(l));
    // Missing fields default to empty text, null times, viewCnt 0 and isExpired false. ctime is
    // converted to a +00:00 offset (10:00+02:00 becomes 08:00+00:00), and an empty expire_date
    // becomes null. A negative view_cnt shows as 0, and ".5Z" prints with millisecond precision as
    // .500+00:00. For share links, path is ignored in favour of obj_name.
    EXPECT_EQ(out.dump(),
              R"([{"name":"","token":"t1","creatorEmail":"","creatorName":"","ctime":null,"viewCnt":0,"expireDate":null,"isExpired":false},)"
              R"({"name":"a.txt","token":"t2","creatorEmail":"c@x","creatorName":"C","ctime":"2024-05-01T08:00:00+00:00","viewCnt":0,"expireDate":null,"isExpired":true},)"
              R"({"name":"","token":"t3","creatorEmail":"","creatorName":"","ctime":null,"viewCnt":7,"expireDate":"2030-01-01T00:00:00.500+00:00","isExpired":false}])");

    // For upload links the name comes from path, not obj_name. A count of 0 beside one link is
    // accepted.
    auto upload = parse_links_page(LinkKind::Upload,
                                   R"({"upload_link_list": [{"token": "u", "path": "/in/", "obj_name": "x"}], "count": 0})");
    ASSERT_TRUE(upload.ok());
    EXPECT_EQ(upload.value().links.at(0).name, "/in/");
    auto empty = parse_links_page(LinkKind::Share, R"({"share_link_list": [], "count": 0})");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().links.empty());
}

// A missing count, or a missing list key for the given kind, fails the page, so an upload page
// holding share_link_list fails. A negative, fractional, null or duplicate count also fails.
// Inside a link, a null token, a ctime that is not a timestamp, a null view_cnt or a null
// creator_name fails the page, although a null ctime was accepted above. Non-object bodies and
// links name the reader's struct in the detail, and HTML is ResponseNotJson.
TEST(LinkPageReader, FaultsFailThePage) {
    struct Case {
        LinkKind kind;
        const char* body;
        ErrorKind error;
        const char* part;
    } cases[] = {
        {LinkKind::Share, R"({"share_link_list": []})", ErrorKind::UnexpectedResponse, "missing field `count` at line 1"},
        {LinkKind::Share, R"({"count": 1})", ErrorKind::UnexpectedResponse, "missing field `share_link_list`"},
        {LinkKind::Upload, R"({"share_link_list": [], "count": 1})", ErrorKind::UnexpectedResponse,
         "missing field `upload_link_list`"},
        {LinkKind::Share, R"({"share_link_list": [], "count": -1})", ErrorKind::UnexpectedResponse, "expected u64"},
        {LinkKind::Share, R"({"share_link_list": [], "count": 1.0})", ErrorKind::UnexpectedResponse, ""},
        {LinkKind::Share, R"({"share_link_list": [], "count": null})", ErrorKind::UnexpectedResponse, "null"},
        {LinkKind::Share, R"({"share_link_list": [], "count": 1, "count": 2})", ErrorKind::UnexpectedResponse,
         "duplicate field `count`"},
        {LinkKind::Share, R"({"share_link_list": [{"token": null}], "count": 1})", ErrorKind::UnexpectedResponse,
         "null"},
        {LinkKind::Share, R"({"share_link_list": [{"ctime": "yesterday"}], "count": 1})",
         ErrorKind::UnexpectedResponse, ""},
        {LinkKind::Share, R"({"share_link_list": [{"view_cnt": null}], "count": 1})", ErrorKind::UnexpectedResponse,
         ""},
        {LinkKind::Share, R"({"share_link_list": [{"creator_name": null}], "count": 1})",
         ErrorKind::UnexpectedResponse, ""},
        {LinkKind::Share, R"("x")", ErrorKind::UnexpectedResponse, "struct ShareLinkEnvelope"},
        {LinkKind::Upload, R"({"upload_link_list": [3], "count": 1})", ErrorKind::UnexpectedResponse,
         "struct RawUploadLink"},
        {LinkKind::Share, " \r\n<!DOCTYPE html>", ErrorKind::ResponseNotJson, ""},
    };
    for (const auto& c : cases) {
        auto r = parse_links_page(c.kind, c.body);
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().kind(), c.error) << c.body;
        EXPECT_THAT(r.error().text(), HasSubstr(c.part)) << c.body;
    }
}

// For 400, the detail is the body with surrounding whitespace trimmed, or "empty" for an empty
// body. 401, 403 and 404 map to fixed kinds whatever the body. Other failures read "HTTP <status>:
// <body>".
TEST(LinkStatusMap, Statuses) {
    struct Case {
        int status;
        std::string body;
        ErrorKind kind;
        std::string detail;
    } cases[] = {
        {400, "  {\"error_msg\":\"bad\"}\n", ErrorKind::UnexpectedResponse, "{\"error_msg\":\"bad\"}"},
        {400, "", ErrorKind::UnexpectedResponse, "empty"},
        {401, "x", ErrorKind::InvalidCredentials, ""},
        {403, "x", ErrorKind::ShareManagementNotPermitted, ""},
        {404, "<html>", ErrorKind::ShareLinkNotFound, ""},
        {500, "boom", ErrorKind::UnexpectedResponse, "HTTP 500: boom"},
    };
    for (const auto& c : cases) {
        auto r = map_link_status(static_cast<std::uint16_t>(c.status), c.body);
        ASSERT_FALSE(r.ok()) << c.status;
        EXPECT_EQ(r.error().kind(), c.kind) << c.status;
        EXPECT_EQ(r.error().text(), c.detail) << c.status;
    }
    // A success status passes the body through for parsing.
    EXPECT_EQ(map_link_status(201, "{}").value(), "{}");
}

// page and perPage always appear in the query, and perPage 0 is accepted. order_by is sent only
// for a non-null orderBy, and direction then defaults to desc when absent or null. With orderBy
// null, even an invalid direction ("sideways") is dropped rather than refused.
TEST(ListLinks, KindsOrdersAndDirections) {
    Harness h;
    h.server.on("GET", "api/v2.1/admin/share-links/",
                raw_json(200, R"({"share_link_list": [{"token": "a", "obj_name": "f"}], "count": 12})"));
    h.server.on("GET", "api/v2.1/admin/upload-links/", raw_json(200, R"({"upload_link_list": [], "count": 0})"));
    struct Case {
        Json args;
        const char* target;
    } cases[] = {
        {{{"kind", "share"}, {"page", 2}, {"perPage", 25}}, "/api/v2.1/admin/share-links/?page=2&per_page=25"},
        {{{"kind", "upload"}, {"page", 1}, {"perPage", 0}, {"orderBy", nullptr}, {"direction", "sideways"}},
         "/api/v2.1/admin/upload-links/?page=1&per_page=0"},
        {{{"kind", "share"}, {"page", 1}, {"perPage", 10}, {"orderBy", "view_cnt"}},
         "/api/v2.1/admin/share-links/?page=1&per_page=10&order_by=view_cnt&direction=desc"},
        {{{"kind", "share"}, {"page", 1}, {"perPage", 10}, {"orderBy", "view_cnt"}, {"direction", "asc"}},
         "/api/v2.1/admin/share-links/?page=1&per_page=10&order_by=view_cnt&direction=asc"},
        {{{"kind", "upload"}, {"page", 1}, {"perPage", 10}, {"orderBy", "ctime"}, {"direction", nullptr}},
         "/api/v2.1/admin/upload-links/?page=1&per_page=10&order_by=ctime&direction=desc"},
        {{{"kind", "upload"}, {"page", 3}, {"perPage", 5}, {"orderBy", "ctime"}, {"direction", "desc"}},
         "/api/v2.1/admin/upload-links/?page=3&per_page=5&order_by=ctime&direction=desc"},
    };
    for (auto& c : cases) {
        auto out = result_of(h.run(cmd_list_links, "list_links", c.args));
        EXPECT_EQ(h.server.last_request().target, c.target);
        // page and perPage in the result echo the arguments, not anything from the server.
        EXPECT_EQ(out["page"], c.args["page"]);
        EXPECT_EQ(out["perPage"], c.args["perPage"]);
    }
    // count comes from the server's page (12), while page 9 and perPage 3 are the request's own
    // values.
    auto out = result_of(h.run(cmd_list_links, "list_links", {{"kind", "share"}, {"page", 9}, {"perPage", 3}}));
    EXPECT_EQ(out.dump(),
              R"({"links":[{"name":"f","token":"a","creatorEmail":"","creatorName":"","ctime":null,)"
              R"("viewCnt":0,"expireDate":null,"isExpired":false}],"count":12,"page":9,"perPage":3})");

    // A 500 from the list goes through map_link_status and keeps the body in the detail.
    h.server.on("GET", "api/v2.1/admin/share-links/", FakeReply::text(500, "boom"));
    auto e = error_of(h.run(cmd_list_links, "list_links", {{"kind", "share"}, {"page", 1}, {"perPage", 3}}));
    EXPECT_EQ(e.kind(), ErrorKind::UnexpectedResponse);
    EXPECT_EQ(e.text(), "HTTP 500: boom");
}

// kind must be exactly "share" or "upload", orderBy must be an allowed field, and direction must
// be exactly asc or desc. The detail is the rejected value as a JSON string literal, with quotes
// and escapes. In the last case both kind and orderBy are invalid, and the kind is reported, so
// kind is checked first.
TEST(ListLinks, ArgumentsAreRefusedBeforeTheSession) {
    Harness h(false);
    struct Case {
        Json args;
        const char* detail;
    } cases[] = {
        {{{"kind", "Share"}, {"page", 1}, {"perPage", 1}}, "\"Share\""},
        {{{"kind", " share"}, {"page", 1}, {"perPage", 1}}, "\" share\""},
        {{{"kind", "share"}, {"page", 1}, {"perPage", 1}, {"orderBy", "views"}}, "\"views\""},
        {{{"kind", "share"}, {"page", 1}, {"perPage", 1}, {"orderBy", "ctime"}, {"direction", "Asc\n"}},
         "\"Asc\\n\""},
        {{{"kind", "x\"y"}, {"page", 1}, {"perPage", 1}, {"orderBy", "views"}}, "\"x\\\"y\""},
    };
    for (auto& c : cases) {
        auto e = error_of(h.run(cmd_list_links, "list_links", c.args));
        EXPECT_EQ(e.kind(), ErrorKind::InvalidRequestData) << c.args.dump();
        EXPECT_EQ(e.text(), c.detail) << c.args.dump();
    }
    // Valid arguments only then meet the missing session.
    EXPECT_EQ(error_of(h.run(cmd_list_links, "list_links", {{"kind", "share"}, {"page", 1}, {"perPage", 1}})).kind(),
              ErrorKind::NotConnectedToServer);
    // kind is not trimmed ("upload " is refused), but the token is trimmed, and a blank token is
    // EmptyUsername.
    for (auto* handler : {cmd_get_link, cmd_revoke_link}) {
        EXPECT_EQ(error_of(h.run(handler, "c", {{"kind", "upload "}, {"token", "t"}})).kind(),
                  ErrorKind::InvalidRequestData);
        EXPECT_EQ(error_of(h.run(handler, "c", {{"kind", "upload"}, {"token", " \u00a0 "}})).kind(),
                  ErrorKind::EmptyUsername);
        EXPECT_EQ(error_of(h.run(handler, "c", {{"kind", "upload"}, {"token", "t"}})).kind(),
                  ErrorKind::NotConnectedToServer);
    }
    // A negative page fails in the shell's reader, which reads page as an unsigned number.
    EXPECT_THAT(args_error_of(cmd_list_links, h, "list_links", {{"kind", "share"}, {"page", -1}, {"perPage", 1}}),
                HasSubstr("page"));
    EXPECT_EQ(h.server.request_count(), 0u);
}

// The token is trimmed and then percent-encoded as one path segment followed by a slash: '+'
// becomes %2B, '?' %3F and a space %20. In the detail, a ctime written with a space separator
// comes back in T form, and view_cnt -1 becomes 0.
TEST(GetLink, DetailStatusesAndTokenEncoding) {
    Harness h;
    h.server.on("GET", "api/v2.1/admin/share-links/a%2Bb/", raw_json(200, R"({
        "token": "a+b", "repo_id": "r1", "repo_name": "Docs", "path": "/x.txt", "obj_name": "x.txt",
        "is_dir": false, "link": "https://cloud.example/f/a/", "creator_email": "c@x", "creator_name": "C",
        "ctime": "2024-01-02 03:04:05+00:00", "view_cnt": -1, "expire_date": null, "is_expired": false})"));
    auto out = result_of(h.run(cmd_get_link, "get_link", {{"kind", "share"}, {"token", " a+b "}}));
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/share-links/a%2Bb/");
    EXPECT_EQ(out.dump(),
              R"({"token":"a+b","repoId":"r1","repoName":"Docs","path":"/x.txt","objName":"x.txt","isDir":false,)"
              R"("link":"https://cloud.example/f/a/","creatorEmail":"c@x","creatorName":"C",)"
              R"("ctime":"2024-01-02T03:04:05+00:00","viewCnt":0,"expireDate":null,"isExpired":false})");

    // A near-empty detail is accepted: a null is_dir stays null and a missing link becomes empty
    // text.
    h.server.on("GET", "api/v2.1/admin/upload-links/u%3F%20x/", raw_json(200, R"({"is_dir": null})"));
    out = result_of(h.run(cmd_get_link, "get_link", {{"kind", "upload"}, {"token", "u? x"}}));
    EXPECT_EQ(out["isDir"], nullptr);
    EXPECT_EQ(out["link"], "");

    // A 500 on the detail read is LinkDetailUnavailable, unlike the list's UnexpectedResponse,
    // while 502 stays UnexpectedResponse. A token of the wrong type fails the read.
    struct Case {
        FakeReply reply;
        ErrorKind kind;
    } cases[] = {
        {FakeReply::text(500, "{}"), ErrorKind::LinkDetailUnavailable},
        {FakeReply::error_msg(404, "Link not found"), ErrorKind::ShareLinkNotFound},
        {FakeReply::status_only(403), ErrorKind::ShareManagementNotPermitted},
        {FakeReply::text(502, "gateway"), ErrorKind::UnexpectedResponse},
        {FakeReply::html(200), ErrorKind::ResponseNotJson},
        {raw_json(200, R"({"token": 5})"), ErrorKind::UnexpectedResponse},
    };
    for (auto& c : cases) {
        h.server.on("GET", "api/v2.1/admin/share-links/gone/", c.reply);
        EXPECT_EQ(error_of(h.run(cmd_get_link, "get_link", {{"kind", "share"}, {"token", "gone"}})).kind(), c.kind)
            << c.reply.status;
    }
    // An array body fails the detail read, and the message names the detail struct.
    h.server.on("GET", "api/v2.1/admin/share-links/gone/", raw_json(200, "[]"));
    auto e = error_of(h.run(cmd_get_link, "get_link", {{"kind", "share"}, {"token", "gone"}}));
    EXPECT_THAT(e.text(), HasSubstr("struct RawLinkDetail"));

    // A dot segment would retarget the request; the request builder refuses it.
    e = error_of(h.run(cmd_get_link, "get_link", {{"kind", "share"}, {"token", ".."}}));
    // A token that trims to "." is refused the same way, for revoke as for get.
    EXPECT_EQ(e.kind(), ErrorKind::InvalidUrl);
    e = error_of(h.run(cmd_revoke_link, "revoke_link", {{"kind", "upload"}, {"token", " . "}}));
    EXPECT_EQ(e.kind(), ErrorKind::InvalidUrl);
}

// Revoke trims the token (tab and space here) and sends a DELETE with an empty body to the kind's
// path. A JSON success answers null.
TEST(RevokeLink, DeletesOneLinkAndMapsStatuses) {
    Harness h;
    h.server.on("DELETE", "api/v2.1/admin/upload-links/tok/", raw_json(200, R"({"success":true})"));
    EXPECT_EQ(result_of(h.run(cmd_revoke_link, "revoke_link", {{"kind", "upload"}, {"token", "\ttok "}})), nullptr);
    auto r = h.server.last_request();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.target, "/api/v2.1/admin/upload-links/tok/");
    EXPECT_EQ(r.body, "");

    // Whitespace inside the success JSON makes no difference.
    h.server.on("DELETE", "api/v2.1/admin/share-links/tok/", raw_json(200, R"({"success": true})"));
    EXPECT_EQ(result_of(h.run(cmd_revoke_link, "revoke_link", {{"kind", "share"}, {"token", "tok"}})), nullptr);

    struct Case {
        FakeReply reply;
        ErrorKind kind;
    } cases[] = {
        {FakeReply::error_msg(404, "gone"), ErrorKind::ShareLinkNotFound},
        {FakeReply::text(500, "x"), ErrorKind::UnexpectedResponse},
        // A proxy's sign-in page is no removal.
        {FakeReply::html(200), ErrorKind::ResponseNotJson},
    };
    // Each reply is placed on the same route before its call; 404 maps to ShareLinkNotFound and a
    // 200 HTML page to ResponseNotJson.
    for (auto& c : cases) {
        h.server.on("DELETE", "api/v2.1/admin/share-links/tok/", c.reply);
        EXPECT_EQ(error_of(h.run(cmd_revoke_link, "revoke_link", {{"kind", "share"}, {"token", "tok"}})).kind(), c.kind);
    }
}

}  // namespace
}  // namespace palvoria::shares_test
