// Folder listings, entry deletion and the version-history limit against the
// fake Seafile server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/admin_library_contents.h"
#include "harness.h"
#include "support/writer_texts.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using libraries_test::Answer;
using libraries_test::FakeReply;
using libraries_test::Harness;
using libraries_test::raw_json;

// Routes are registered without the leading slash or query, while recorded targets carry both.
const std::string kDirents = "api/v2.1/admin/libraries/r1/dirents/";
const std::string kDirent = "api/v2.1/admin/libraries/r1/dirent/";
const std::string kHistory = "api/v2.1/admin/libraries/r1/history-limit/";

// The entries are deliberately not sorted, with the folder zeta first. An empty file_size must
// become a null sizeText, while a single space is kept. A last_update value such as "x" or "" is
// passed through without parsing, and the extra key is dropped.
const char* kListing =
    R"({"repo_id":"r1","repo_name":"Docs","dirent_list":[)"
    R"({"is_file":false,"obj_name":"zeta","file_size":"","last_update":"2024-05-01T10:00:00+02:00","extra":1},)"
    R"({"is_file":true,"obj_name":"a.txt","file_size":"1.2 KB","last_update":"x"},)"
    R"({"is_file":true,"obj_name":"b","file_size":" ","last_update":""}]})";

TEST(ListContents, SendsTheFolderAsGivenAndKeepsTheServersOrder) {
    Harness h;
    h.server.on("GET", kDirents, raw_json(200, kListing));
    // The repo id is trimmed, but parentDir is sent as given, so " a/b" becomes the query value
    // +a%2Fb.
    Answer a = RUN(h, list_library_contents, Json{{"repoId", " r1 "}, {"parentDir", " a/b"}});
    ASSERT_EQ(h.server.request_count(), 1u);
    auto r = h.server.last_request();
    EXPECT_EQ(r.target, "/api/v2.1/admin/libraries/r1/dirents/?parent_dir=+a%2Fb");
    EXPECT_EQ(r.header("Authorization"), "Token T");
    // The answer echoes parentDir untrimmed and takes libraryId and libraryName from the reply.
    // isSystemLibrary is false when the reply omits it.
    EXPECT_EQ(a.json().dump(),
              R"({"libraryId":"r1","libraryName":"Docs","isSystemLibrary":false,"parentDir":" a/b","entries":[)"
              R"({"name":"zeta","isFile":false,"sizeText":null,"lastUpdate":"2024-05-01T10:00:00+02:00"},)"
              R"({"name":"a.txt","isFile":true,"sizeText":"1.2 KB","lastUpdate":"x"},)"
              R"({"name":"b","isFile":true,"sizeText":" ","lastUpdate":""}]})");

    // The reply's repo_id "s" differs from the requested r1 and is only checked indirectly; the
    // flag true must come through.
    h.server.on("GET", kDirents,
                raw_json(200, R"({"repo_id":"s","repo_name":"System","is_system_library":true,"dirent_list":[]})"));
    Answer empty = RUN(h, list_library_contents, Json{{"repoId", "r1"}, {"parentDir", ""}});
    // An empty folder is still sent as an empty parameter rather than being left out.
    EXPECT_EQ(h.server.last_request().query, "parent_dir=");
    EXPECT_EQ(empty.json()["isSystemLibrary"], true);
    EXPECT_EQ(empty.json()["parentDir"], "");
}

// Listings and the one sent after a deletion are written as text straight
// from the records: the text is the compact dump of the listing's tree.
TEST(ListContents, ReplyTextIsTheTreesDumpByteForByte) {
    using writer_texts::kOddEscapes;
    using writer_texts::odd;
    // The body holds 300 entries. An even index is a folder and an odd index a file. file_size is
    // empty when the index is divisible by 3, so entry 3 expects a null sizeText and entry 4
    // expects a text.
    std::string body = R"({"repo_id":")" + odd("r") + R"(","repo_name":")" + odd("n") +
                       R"(","is_system_library":true,"dirent_list":[)";
    for (int i = 0; i < 300; ++i) {
        if (i > 0) body += ",";
        body += R"({"is_file":)" + std::string(i % 2 ? "true" : "false") + R"(,"obj_name":")" + odd(std::to_string(i)) +
                R"(","file_size":")" + (i % 3 ? odd("s") : std::string()) + R"(","last_update":")" + odd("u") + "\"}";
    }
    body += "]}";
    // Both commands must give the same listing, since delete_dirent answers with the listing of
    // parentDir.
    for (const char* command : {"list_library_contents", "delete_dirent"}) {
        SCOPED_TRACE(command);
        Harness h;
        h.server.on("DELETE", kDirent, FakeReply::json(200, {{"success", true}}));
        h.server.on("GET", kDirents, raw_json(200, body));
        // The non-ASCII folder name must come back unchanged in the listing.
        const Json args = std::string_view(command) == "delete_dirent"
                              ? Json{{"repoId", "r1"}, {"path", "/a"}, {"parentDir", "/Ölga é/x"}}
                              : Json{{"repoId", "r1"}, {"parentDir", "/Ölga é/x"}};
        Answer a = std::string_view(command) == "delete_dirent" ? RUN(h, delete_dirent, args)
                                                                 : RUN(h, list_library_contents, args);
        ASSERT_TRUE(a.text.has_value());
        // The text handed to the page must equal the compact dump of the parsed answer, byte for
        // byte.
        EXPECT_EQ(*a.text, a.json().dump());
        EXPECT_THAT(*a.text, HasSubstr(kOddEscapes));
        const Json& listing = a.json();
        EXPECT_EQ(listing["libraryName"], Json::parse("\"" + odd("n") + "\""));
        EXPECT_EQ(listing["parentDir"], "/Ölga é/x");
        EXPECT_EQ(listing["isSystemLibrary"], true);
        ASSERT_EQ(listing["entries"].size(), 300u);
        EXPECT_EQ(listing["entries"][299]["name"], Json::parse("\"" + odd("299") + "\""));
        EXPECT_EQ(listing["entries"][3]["sizeText"], nullptr);
        EXPECT_EQ(listing["entries"][4]["sizeText"], Json::parse("\"" + odd("s") + "\""));
        EXPECT_EQ(listing["entries"][4]["isFile"], false);
    }
}

// A 403 is split by its message: "Feature disabled." gives contentBrowsingDisabled and any other
// message gives adminRightsRevoked. A 404 gives pathNotFound, with the error_msg or the plain text
// as detail. An unknown status such as 402 gives unexpectedResponse. A null is_system_library
// fails, although a missing one is accepted.
TEST(ListContents, ReplyChecksAndDecoding) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;  // a part of it
    };
    const Case cases[] = {
        {FakeReply::error_msg(403, "Feature disabled."), "contentBrowsingDisabled", ""},
        {FakeReply::error_msg(403, "Permission denied."), "adminRightsRevoked", ""},
        {FakeReply::status_only(401), "invalidCredentials", ""},
        {FakeReply::error_msg(404, "Folder /x not found."), "pathNotFound", "Folder /x not found."},
        {FakeReply::text(404, "gone"), "pathNotFound", "gone"},
        {FakeReply::text(500, "boom"), "unexpectedResponse", "HTTP 500: boom"},
        {FakeReply::error_msg(402, "pay"), "unexpectedResponse", "HTTP 402: "},
        {FakeReply::text(200, " \n <html>login</html>", "text/html"), "responseNotJson", ""},
        {raw_json(200, R"({"repo_id":"r","repo_name":"n","is_system_library":null,"dirent_list":[]})"),
         "unexpectedResponse", "null"},
        {raw_json(200, R"({"repo_id":"r","repo_name":"n"})"), "unexpectedResponse", "missing field `dirent_list`"},
        {raw_json(200, R"({"repo_id":"r","repo_name":"n","dirent_list":[{"is_file":true,"obj_name":"a","file_size":""}]})"),
         "unexpectedResponse", "missing field `last_update`"},
        {raw_json(200, R"({"repo_id":"r","repo_name":"n","dirent_list":[{"is_file":true,"obj_name":null,"file_size":"","last_update":""}]})"),
         "unexpectedResponse", "null"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh harness, so no routes or logged requests carry over between
        // cases.
        Harness h;
        h.server.on("GET", kDirents, c.reply);
        Answer a = RUN(h, list_library_contents, Json{{"repoId", "r1"}, {"parentDir", "/"}});
        EXPECT_EQ(a.code(), c.code) << c.reply.status << " " << c.reply.body;
        EXPECT_THAT(a.detail(), HasSubstr(c.detail)) << c.reply.body;
    }
}

TEST(ListContents, IdentifierRules) {
    Harness h;
    // A "." or ".." repo id is refused as invalidUrl before any request is made. Blank ids,
    // including a tab, give emptyUsername even with no session.
    EXPECT_EQ(RUN(h, list_library_contents, Json{{"repoId", ".."}, {"parentDir", "/"}}).code(), "invalidUrl");
    EXPECT_EQ(RUN(h, delete_dirent, Json{{"repoId", "."}, {"path", "/a"}, {"parentDir", "/"}}).code(), "invalidUrl");
    EXPECT_EQ(h.server.request_count(), 0u);
    Harness offline(false);
    EXPECT_EQ(RUN(offline, list_library_contents, Json{{"repoId", "  "}, {"parentDir", "/"}}).code(), "emptyUsername");
    EXPECT_EQ(RUN(offline, library_history_limit, Json{{"repoId", ""}}).code(), "emptyUsername");
    EXPECT_EQ(RUN(offline, set_library_history_limit, Json{{"repoId", "\t"}, {"keepDays", 3}}).code(), "emptyUsername");
}

TEST(RootGuard, TheRootAndClimbingPathsAreNeverSent) {
    struct Case {
        std::string path;
        bool refused;
    };
    // A path is refused when it is blank, made only of slashes and single dots, or has a ".."
    // segment anywhere. A "." segment between names, a name beginning with a dot, and a segment "
    // .. " with spaces all pass.
    const Case cases[] = {
        {"", true},     {"   ", true},  {" / ", true}, {"/", true},    {"//", true},      {"/./", true},
        {"/.", true},   {".", true},    {"..", true},  {"/a/..", true}, {"/a/../b", true}, {"/../etc", true},
        {"/a", false},  {"/a/", false}, {"a", false},  {"/.hidden", false}, {"/a/./b", false}, {"/ .. /x", false},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("DELETE", kDirent, FakeReply::json(200, {{"success", true}}));
        h.server.on("GET", kDirents, raw_json(200, R"({"repo_id":"r1","repo_name":"D","dirent_list":[]})"));
        Answer a = RUN(h, delete_dirent, Json{{"repoId", "r1"}, {"path", c.path}, {"parentDir", "/"}});
        if (c.refused) {
            EXPECT_EQ(a.code(), "invalidRequestData") << "'" << c.path << "'";
            // The refusal's detail is the path exactly as given, untrimmed, for example " / ".
            EXPECT_EQ(a.detail(), c.path);
            EXPECT_EQ(h.server.request_count(), 0u) << c.path;
        } else {
            EXPECT_FALSE(a.error) << "'" << c.path << "'";
            // An accepted path gives a DELETE and then a listing. The path query value is sent
            // exactly as given.
            ASSERT_EQ(h.server.request_count(), 2u) << c.path;
            EXPECT_EQ(h.server.requests()[0].query_value("path"), c.path);
        }
    }
}

TEST(DeleteDirent, DeletesThenListsTheFolderNamed) {
    Harness h;
    h.server.on("DELETE", kDirent, FakeReply::json(200, {{"success", true}}));
    h.server.on("GET", kDirents, raw_json(200, kListing));
    Answer a = RUN(h, delete_dirent, Json{{"repoId", "r1"}, {"path", "/sub/a b.txt"}, {"parentDir", "/other"}});
    auto log = h.server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "DELETE");
    // The slashes are encoded as %2F and the space as '+', and the DELETE carries no body.
    EXPECT_EQ(log[0].target, "/api/v2.1/admin/libraries/r1/dirent/?path=%2Fsub%2Fa+b.txt");
    EXPECT_EQ(log[0].body, "");
    EXPECT_EQ(log[1].method, "GET");
    // The listing is of the parentDir argument, "/other", not of the deleted entry's folder
    // "/sub".
    EXPECT_EQ(log[1].target, "/api/v2.1/admin/libraries/r1/dirents/?parent_dir=%2Fother");
    EXPECT_EQ(a.json()["parentDir"], "/other");
    EXPECT_EQ(a.json()["entries"].size(), 3u);
}

TEST(DeleteDirent, FailuresOfEitherStep) {
    {
        // The entry is deleted, the listing after it fails: the listing's error,
        // marked as coming after a deletion.
        Harness h;
        // The DELETE succeeds here, so the failure comes only from the GET that follows.
        h.server.on("DELETE", kDirent, FakeReply::json(200, {{"success", true}}));
        h.server.on("GET", kDirents, FakeReply::error_msg(404, "Folder /gone not found."));
        Answer a = RUN(h, delete_dirent, Json{{"repoId", "r1"}, {"path", "/gone/f"}, {"parentDir", "/gone"}});
        ASSERT_TRUE(a.rejection);
        // The rejection carries entryDeleted true next to the listing's code and detail.
        EXPECT_EQ((*a.rejection)["entryDeleted"], true);
        EXPECT_EQ(a.code(), "pathNotFound");
        EXPECT_EQ(a.detail(), "Folder /gone not found.");
        EXPECT_EQ(h.server.request_count(), 2u);
    }
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;
    };
    // When the DELETE itself fails, the listing is never requested. contentBrowsingDisabled
    // carries no detail.
    const Case cases[] = {
        {FakeReply::error_msg(404, "File /x not found."), "pathNotFound", "File /x not found."},
        {FakeReply::html(200), "responseNotJson", ""},
        {FakeReply::error_msg(403, "Feature disabled"), "contentBrowsingDisabled", ""},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("DELETE", kDirent, c.reply);
        h.server.on("GET", kDirents, raw_json(200, kListing));
        Answer a = RUN(h, delete_dirent, Json{{"repoId", "r1"}, {"path", "/x"}, {"parentDir", "/"}});
        EXPECT_EQ(a.code(), c.code) << c.reply.body;
        EXPECT_EQ(a.detail(), c.detail);
        EXPECT_EQ(h.server.request_count(), 1u) << "no listing after a failed deletion";
    }
}

// ---------------------------------------------------------------- history limit

TEST(HistoryLimit, ReadAndSet) {
    Harness h;
    h.server.on("GET", kHistory, FakeReply::json(200, {{"keep_days", 30}}));
    // The responder echoes the keep_days form field it received, so each answer shows the value
    // the handler actually sent.
    h.server.on("PUT", kHistory, [](const libraries_test::RecordedRequest& r) {
        return FakeReply::text(200, "{\"keep_days\":" + r.form_value("keep_days").value_or("?") + "}",
                               "application/json");
    });
    // The repo id is trimmed, and the answer is the bare number, not an object.
    EXPECT_EQ(RUN(h, library_history_limit, Json{{"repoId", " r1 "}}).json(), Json(30));
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/libraries/r1/history-limit/");
    // Negative, zero and very large day counts are all sent unchanged, with no range check in the
    // command.
    for (std::int64_t days : {-1, 0, -5, 100000}) {
        Answer a = RUN(h, set_library_history_limit, Json{{"repoId", "r1"}, {"keepDays", days}});
        auto r = h.server.last_request();
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.body, "keep_days=" + std::to_string(days));
        EXPECT_EQ(a.json(), Json(days));
    }
}

TEST(HistoryLimit, OwnStatusCheckAndDecoding) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;
    };
    // A 201 is not taken as success here. A 403 means historyLimitNotApplicable, and a 404 always
    // means libraryNotFound, even when the message mentions a user. A 520 gives
    // serverOperationFailed with the message, or "HTML" for an HTML body. An empty 500 body is
    // reported as "empty". A fractional or null keep_days fails decoding.
    const Case cases[] = {
        {FakeReply::json(201, {{"keep_days", 3}}), "unexpectedResponse", R"(HTTP 201: {"keep_days":3})"},
        {FakeReply::error_msg(403, "Feature disabled"), "historyLimitNotApplicable", ""},
        {FakeReply::error_msg(404, "User x"), "libraryNotFound", ""},
        {FakeReply::error_msg(520, "Internal Server Error"), "serverOperationFailed", "Internal Server Error"},
        {FakeReply::html(520), "serverOperationFailed", "HTML"},
        {FakeReply::status_only(401), "invalidCredentials", ""},
        {FakeReply::text(500, ""), "unexpectedResponse", "HTTP 500: empty"},
        {FakeReply::json(200, Json::object()), "unexpectedResponse", "missing field `keep_days`"},
        {raw_json(200, R"({"keep_days":1.5})"), "unexpectedResponse", "floating point"},
        {raw_json(200, R"({"keep_days":null})"), "unexpectedResponse", "null"},
        {FakeReply::html(200), "responseNotJson", ""},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("GET", kHistory, c.reply);
        h.server.on("PUT", kHistory, c.reply);
        // The read and the set share one reply. Each must produce the same code, and an exactly
        // empty detail where none is expected.
        for (Answer a : {RUN(h, library_history_limit, Json{{"repoId", "r1"}}),
                         RUN(h, set_library_history_limit, Json{{"repoId", "r1"}, {"keepDays", 7}})}) {
            EXPECT_EQ(a.code(), c.code) << c.reply.status << " " << c.reply.body;
            EXPECT_THAT(a.detail(), HasSubstr(c.detail)) << c.reply.body;
            if (c.detail.empty()) {
                EXPECT_EQ(a.detail(), "");
            }
        }
    }
}

}  // namespace
}  // namespace palvoria
