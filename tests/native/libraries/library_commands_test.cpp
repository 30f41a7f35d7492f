// The library and trash commands end to end: handler → client → fake Seafile
// server over TLS on 127.0.0.1, and back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using libraries_test::Answer;
using libraries_test::FakeReply;
using libraries_test::Harness;
using libraries_test::raw_json;

const std::string kLibraries = "api/v2.1/admin/libraries/";
const std::string kTrash = "api/v2.1/admin/trash-libraries/";
// The row has only five fields, so the answer shows how every missing field defaults.
const Json kLibrary = Json::parse(R"({"id":"r1","name":"Docs","owner":"a@x","status":"normal","size":5})");

// ---------------------------------------------------------------- reads

TEST(ListLibraries, SendsPagingAndOrderExactlyAndAnswersTheServersPage) {
    Harness h;
    h.server.on("GET", kLibraries,
                FakeReply::json(200, {{"repos", Json::array({kLibrary})},
                                      {"page_info", {{"has_next_page", true}, {"current_page", 1}}}}));
    // The query keeps the order page, per_page, order_by. The answer fills the missing fields with
    // "" for strings, 0 for fileCount, false for encrypted, and null for groupName and
    // lastModified.
    Answer a = RUN(h, list_libraries, Json{{"page", 2}, {"perPage", 25}, {"orderBy", "file_count"}});
    ASSERT_EQ(h.server.request_count(), 1u);
    auto r = h.server.last_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/v2.1/admin/libraries/?page=2&per_page=25&order_by=file_count");
    EXPECT_EQ(r.header("Authorization"), "Token T");
    EXPECT_EQ(r.header("Accept"), "application/json");
    // currentPage is the server's, perPage the argument.
    EXPECT_EQ(a.json().dump(),
              R"({"libraries":[{"id":"r1","owner":"a@x","name":"Docs","ownerName":"","ownerContactEmail":"",)"
              R"("groupName":null,"size":5,"fileCount":0,"encrypted":false,"status":"normal","lastModified":null}],)"
              R"("hasNextPage":true,"currentPage":1,"perPage":25})");

    h.server.clear_requests();
    // A null orderBy and an absent orderBy both leave order_by out, and a perPage of 0 is sent as
    // it is.
    RUN(h, list_libraries, Json{{"page", 1}, {"perPage", 10}, {"orderBy", "size"}});
    RUN(h, list_libraries, Json{{"page", 1}, {"perPage", 10}, {"orderBy", nullptr}});
    RUN(h, list_libraries, Json{{"page", 1}, {"perPage", 0}});
    auto log = h.server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].query, "page=1&per_page=10&order_by=size");
    EXPECT_EQ(log[1].query, "page=1&per_page=10");
    EXPECT_EQ(log[2].query, "page=1&per_page=0");
}

TEST(ListLibraries, AnUnknownOrderIsRefusedBeforeTheSession) {
    Harness h(/*connected=*/false);
    // Order names are matched exactly, so "SIZE", "size " and "" are all refused, and so is
    // "name". The detail is the word in quotes. This happens offline, which shows the check runs
    // before the session is looked up.
    for (const char* word : {"SIZE", "size ", "", "name"}) {
        Answer a = RUN(h, list_libraries, Json{{"page", 1}, {"perPage", 10}, {"orderBy", word}});
        EXPECT_EQ(a.code(), "invalidRequestData") << word;
        EXPECT_EQ(a.detail(), "\"" + std::string(word) + "\"");
    }
    EXPECT_EQ(RUN(h, list_libraries, Json{{"page", 1}, {"perPage", 10}}).code(), "notConnectedToServer");
    EXPECT_EQ(h.server.request_count(), 0u);
}

TEST(LibraryReads, StatusChecks) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string trash_code;
        std::string detail;
    };
    // All four reads get the same reply. The only difference is that a 404 means libraryNotFound
    // for the three library reads and libraryNotInTrash for the trash read. An empty body labelled
    // JSON gives unexpectedResponse, not responseNotJson.
    const Case cases[] = {
        {FakeReply::status_only(401), "invalidCredentials", "invalidCredentials", ""},
        {FakeReply::error_msg(403, "Permission denied."), "adminRightsRevoked", "adminRightsRevoked", ""},
        {FakeReply::error_msg(404, "x"), "libraryNotFound", "libraryNotInTrash", ""},
        {FakeReply::error_msg(400, "bad"), "unexpectedResponse", "unexpectedResponse", R"(HTTP 400: {"error_msg":"bad"})"},
        {FakeReply::html(200), "responseNotJson", "responseNotJson", ""},
        {FakeReply::text(200, "", "application/json"), "unexpectedResponse", "unexpectedResponse", ""},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("GET", kLibraries, c.reply);
        h.server.on("GET", kTrash, c.reply);
        Answer page = RUN(h, list_libraries, Json{{"page", 1}, {"perPage", 10}});
        Answer search = RUN(h, search_libraries_by_name, Json{{"query", "x"}});
        Answer owner = RUN(h, search_libraries_by_owner, Json{{"owner", "x"}});
        Answer trash = RUN(h, list_trash_libraries, Json{{"page", 1}, {"perPage", 10}});
        for (const Answer* a : {&page, &search, &owner}) {
            EXPECT_EQ(a->code(), c.code) << c.reply.status << " " << c.reply.body;
            EXPECT_THAT(a->detail(), HasSubstr(c.detail));
        }
        EXPECT_EQ(trash.code(), c.trash_code) << c.reply.status;
        EXPECT_THAT(trash.detail(), HasSubstr(c.detail));
    }
}

TEST(SearchLibraries, TrimsEncodesAndAnswersEveryMatch) {
    Harness h;
    h.server.on("GET", kLibraries,
                raw_json(200, R"({"name":"ignored","repos":[{"id":"a","status":"normal"},{"id":"b","status":"read-only"}]})"));
    // The owner text is trimmed of spaces and the trailing no-break space. Inside it, a space
    // becomes '+', '+' becomes %2B, '@' becomes %40 and '&' becomes %26.
    Answer by_owner = RUN(h, search_libraries_by_owner, Json{{"owner", "  a b+c@x&y \u00a0"}});
    EXPECT_EQ(h.server.last_request().query, "owner=a+b%2Bc%40x%26y");
    ASSERT_TRUE(by_owner.json().is_array());
    ASSERT_EQ(by_owner.json().size(), 2u);
    // A search answers a bare array of every row, without paging; the reply's top-level name is
    // ignored.
    EXPECT_EQ(by_owner.json()[1]["status"], "read-only");

    Answer by_name = RUN(h, search_libraries_by_name, Json{{"query", " not an email "}});
    EXPECT_EQ(h.server.last_request().query, "name=not+an+email");
    EXPECT_EQ(by_name.json().size(), 2u);

    // A reply without repos gives an empty array.
    h.server.on("GET", kLibraries, raw_json(200, R"({"name":"x"})"));
    EXPECT_EQ(RUN(h, search_libraries_by_name, Json{{"query", "q"}}).json(), Json::array());
}

TEST(SearchLibraries, BlankTextIsRefusedBeforeTheSession) {
    Harness h(false);
    // Tabs and the ideographic space count as blank. Only text that is not blank reaches the
    // missing-session error.
    EXPECT_EQ(RUN(h, search_libraries_by_name, Json{{"query", " \t\u3000"}}).code(), "emptyUsername");
    EXPECT_EQ(RUN(h, search_libraries_by_owner, Json{{"owner", ""}}).code(), "emptyUsername");
    EXPECT_EQ(RUN(h, search_libraries_by_owner, Json{{"owner", "x"}}).code(), "notConnectedToServer");
}

TEST(ListTrash, PagesThroughTheTrash) {
    Harness h;
    // The responder picks the row and the page flags from the page query value, so each answer
    // shows that its own page was requested.
    h.server.on("GET", kTrash, [](const libraries_test::RecordedRequest& r) {
        const bool first = r.query_value("page") == "1";
        Json rows = Json::array({Json{{"id", first ? "t1" : "t2"}, {"name", "Old"}, {"status", "gone?"}}});
        return FakeReply::json(200, {{"repos", rows},
                                     {"page_info", {{"has_next_page", first}, {"current_page", first ? 1 : 2}}}});
    });
    Answer one = RUN(h, list_trash_libraries, Json{{"page", 1}, {"perPage", 1}});
    Answer two = RUN(h, list_trash_libraries, Json{{"page", 2}, {"perPage", 1}});
    auto log = h.server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/api/v2.1/admin/trash-libraries/?page=1&per_page=1");
    EXPECT_EQ(log[1].target, "/api/v2.1/admin/trash-libraries/?page=2&per_page=1");
    // The trash row's status is dropped. owner and ownerName default to "", and groupName and
    // deleteTime to null.
    EXPECT_EQ(one.json().dump(),
              R"({"libraries":[{"id":"t1","name":"Old","owner":"","ownerName":"","groupName":null,"deleteTime":null}],)"
              R"("hasNextPage":true,"currentPage":1,"perPage":1})");
    EXPECT_EQ(two.json()["hasNextPage"], false);
    EXPECT_EQ(two.json()["currentPage"], 2);
    EXPECT_EQ(two.json()["libraries"][0]["id"], "t2");
}

// ---------------------------------------------------------------- changes

TEST(ChangeLibrary, RenameStatusAndTransferSendExactlyTheirForm) {
    Harness h;
    // Every case must hit this route: the repo id " r 1 " is trimmed, and its inner space becomes
    // %20 in the path while spaces in the form become '+'.
    h.server.on("PUT", kLibraries + "r%201/", FakeReply::json(200, kLibrary));
    struct Case {
        const char* command;
        CommandHandler handler;
        Json args;
        std::string body;
    };
    // A name of "." is accepted for renaming. A group owner such as 7@seafile_group is sent like
    // an address, trimmed and with '@' encoded.
    const Case cases[] = {
        {"rename_library", &cmd_rename_library, {{"repoId", " r 1 "}, {"newName", "  Q3 reports\t"}}, "name=Q3+reports"},
        {"rename_library", &cmd_rename_library, {{"repoId", "r 1"}, {"newName", "."}}, "name=."},
        {"set_library_status", &cmd_set_library_status, {{"repoId", "r 1"}, {"status", "read-only"}}, "status=read-only"},
        {"set_library_status", &cmd_set_library_status, {{"repoId", "r 1"}, {"status", "normal"}}, "status=normal"},
        {"transfer_library", &cmd_transfer_library, {{"repoId", "r 1"}, {"newOwner", " b@y "}, {"reshare", false}},
         "owner=b%40y&reshare=false"},
        {"transfer_library", &cmd_transfer_library,
         {{"repoId", "r 1"}, {"newOwner", " 7@seafile_group"}, {"reshare", true}},
         "owner=7%40seafile_group&reshare=true"},
    };
    for (const auto& c : cases) {
        h.server.clear_requests();
        Answer a = h.run(c.handler, c.command, c.args);
        ASSERT_EQ(h.server.request_count(), 1u) << c.body;
        auto r = h.server.last_request();
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.target, "/api/v2.1/admin/libraries/r%201/");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(a.json()["id"], "r1") << c.body;
        // The answer is a full library row of 11 keys, the same shape as a list row.
        EXPECT_EQ(a.json().size(), 11u);
    }
}

TEST(ChangeLibrary, ArgumentRulesRunBeforeTheSession) {
    Harness h(false);
    struct Case {
        const char* command;
        CommandHandler handler;
        Json args;
        std::string code;
        std::string detail;
    };
    // The blank-id check comes first, even when the name or owner is also invalid. Statuses must
    // match exactly, so "normal " and "Read-only" are refused with the quoted value. An owner of
    // only "@seafile_group" passes the argument checks and stops at the missing session.
    const Case cases[] = {
        // A blank id is reported before the other arguments are looked at.
        {"rename_library", &cmd_rename_library, {{"repoId", " "}, {"newName", ""}}, "emptyUsername", ""},
        {"set_library_status", &cmd_set_library_status, {{"repoId", ""}, {"status", "x"}}, "emptyUsername", ""},
        {"transfer_library", &cmd_transfer_library, {{"repoId", "\t"}, {"newOwner", ""}, {"reshare", false}},
         "emptyUsername", ""},
        {"rename_library", &cmd_rename_library, {{"repoId", "r"}, {"newName", " .. "}}, "libraryNameReserved", ""},
        {"rename_library", &cmd_rename_library, {{"repoId", "r"}, {"newName", "a/b"}},
         "libraryNameHasDisallowedCharacter", "/"},
        {"set_library_status", &cmd_set_library_status, {{"repoId", "r"}, {"status", "normal "}},
         "invalidRequestData", "\"normal \""},
        {"set_library_status", &cmd_set_library_status, {{"repoId", "r"}, {"status", "Read-only"}},
         "invalidRequestData", "\"Read-only\""},
        {"transfer_library", &cmd_transfer_library, {{"repoId", "r"}, {"newOwner", " "}, {"reshare", false}},
         "invalidEmail", ""},
        {"transfer_library", &cmd_transfer_library, {{"repoId", "r"}, {"newOwner", "a@b@c"}, {"reshare", false}},
         "invalidEmail", ""},
        {"transfer_library", &cmd_transfer_library,
         {{"repoId", "r"}, {"newOwner", "@seafile_group"}, {"reshare", false}}, "notConnectedToServer", ""},
        {"delete_library", &cmd_delete_library, {{"repoId", " "}}, "emptyUsername", ""},
        {"restore_library", &cmd_restore_library, {{"repoId", ""}}, "emptyUsername", ""},
        {"purge_library", &cmd_purge_library, {{"repoId", "\u00a0"}}, "emptyUsername", ""},
        {"empty_library_trash", &cmd_empty_library_trash, Json::object(), "notConnectedToServer", ""},
    };
    for (const auto& c : cases) {
        Answer a = h.run(c.handler, c.command, c.args);
        EXPECT_EQ(a.code(), c.code) << c.command << " " << c.args.dump();
        EXPECT_EQ(a.detail(), c.detail) << c.command << " " << c.args.dump();
    }
    EXPECT_EQ(h.server.request_count(), 0u);
}

TEST(ChangeLibrary, WriteCheckTable) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;
    };
    // A 400 is classified by its message. The system-library text wins over "name invalid" in the
    // same message. "Name Invalid" in other letter case is not recognised. A 404 naming a "User"
    // gives transferTargetNotFound, but lowercase "user" gives libraryNotFound. Trailing data
    // after the object is an error at column 21, one past the 19-character object and a space. An
    // unknown status such as "frozen" gives unknownServerData.
    const Case cases[] = {
        {FakeReply::error_msg(400, "System library can not be changed, name invalid"), "systemLibraryProtected",
         "System library can not be changed, name invalid"},
        {FakeReply::error_msg(400, "Library can not be transferred to owner."), "transferRejected",
         "Library can not be transferred to owner."},
        {FakeReply::error_msg(400, "name invalid."), "invalidLibraryName", "name invalid."},
        {FakeReply::error_msg(400, "Name Invalid"), "unexpectedResponse", "Name Invalid"},
        {FakeReply::text(400, "plain words"), "unexpectedResponse", "plain words"},
        {FakeReply::status_only(401), "invalidCredentials", ""},
        {FakeReply::error_msg(402, "pay"), "unexpectedResponse", R"(HTTP 402: {"error_msg":"pay"})"},
        {FakeReply::error_msg(403, "Transfer failed: role"), "transferRejected", "Transfer failed: role"},
        {FakeReply::error_msg(403, "Can not transfer organization library"), "transferRejected",
         "Can not transfer organization library"},
        {FakeReply::error_msg(403, "Permission denied."), "adminRightsRevoked", ""},
        {FakeReply::error_msg(404, "User b@y not found."), "transferTargetNotFound", "User b@y not found."},
        {FakeReply::error_msg(404, "user b@y not found."), "libraryNotFound", ""},
        {FakeReply::error_msg(404, "Library r not found."), "libraryNotFound", ""},
        {FakeReply::text(500, ""), "unexpectedResponse", "HTTP 500: empty"},
        {FakeReply::html(200), "responseNotJson", ""},
        {raw_json(200, R"({"status":"normal"} {})"), "unexpectedResponse", "line 1 column 21"},
        {raw_json(200, R"({"status":"frozen"})"), "unknownServerData", "\"frozen\""},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("PUT", kLibraries + "r/", c.reply);
        Answer a = RUN(h, transfer_library, Json{{"repoId", "r"}, {"newOwner", "b@y"}, {"reshare", false}});
        EXPECT_EQ(a.code(), c.code) << c.reply.status << " " << c.reply.body;
        EXPECT_THAT(a.detail(), HasSubstr(c.detail)) << c.reply.body;
        if (c.detail.empty()) {
            EXPECT_EQ(a.detail(), "") << c.reply.body;
        }
    }
}

TEST(ChangeLibrary, DotIdentifiersNeverReachTheServer) {
    Harness h;
    // " .. " is trimmed to "..", so all three ids are refused as invalidUrl even with a live
    // session.
    for (const char* id : {".", "..", " .. "}) {
        EXPECT_EQ(RUN(h, rename_library, Json{{"repoId", id}, {"newName", "x"}}).code(), "invalidUrl") << id;
        EXPECT_EQ(RUN(h, delete_library, Json{{"repoId", id}}).code(), "invalidUrl") << id;
        EXPECT_EQ(RUN(h, restore_library, Json{{"repoId", id}}).code(), "invalidUrl") << id;
        EXPECT_EQ(RUN(h, purge_library, Json{{"repoId", id}}).code(), "invalidUrl") << id;
    }
    EXPECT_EQ(h.server.request_count(), 0u);
}

// ---------------------------------------------------------------- deletion and the trash

TEST(DeleteLibrary, SendsDeleteAndUsesTheWriteCheck) {
    struct Case {
        FakeReply reply;
        std::string code;  // "" = null result
    };
    // Only a JSON success body gives a null result: an empty 200 body is responseNotJson.
    const Case cases[] = {
        {FakeReply::json(200, {{"success", true}}), ""},
        {FakeReply::text(200, ""), "responseNotJson"},
        {FakeReply::html(200), "responseNotJson"},
        {FakeReply::error_msg(400, "System library can not be deleted."), "systemLibraryProtected"},
        {FakeReply::error_msg(404, "Library x not found."), "libraryNotFound"},
        {FakeReply::error_msg(403, "Permission denied."), "adminRightsRevoked"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("DELETE", kLibraries + "r1/", c.reply);
        // The id is trimmed before it goes into the path.
        Answer a = RUN(h, delete_library, Json{{"repoId", " r1 "}});
        ASSERT_EQ(h.server.request_count(), 1u);
        EXPECT_EQ(h.server.last_request().method, "DELETE");
        EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/libraries/r1/");
        if (c.code.empty()) {
            EXPECT_EQ(a.json(), Json(nullptr)) << c.reply.body;
        } else {
            EXPECT_EQ(a.code(), c.code) << c.reply.body;
        }
    }
}

TEST(TrashActions, RestorePurgeAndEmptyWithTheirRequests) {
    Harness h;
    h.server.on("PUT", kTrash + "t1/", FakeReply::json(200, {{"success", true}}));
    h.server.on("DELETE", kTrash + "t1/", FakeReply::json(200, {{"success", true}}));
    h.server.on("DELETE", kTrash, FakeReply::json(200, {{"success", true}}));

    // A restore is a PUT with an empty form body and Content-Length 0. A purge deletes one trash
    // item, and emptying deletes the whole trash collection.
    EXPECT_EQ(RUN(h, restore_library, Json{{"repoId", "t1 "}}).json(), Json(nullptr));
    auto restore = h.server.last_request();
    EXPECT_EQ(restore.method, "PUT");
    EXPECT_EQ(restore.target, "/api/v2.1/admin/trash-libraries/t1/");
    EXPECT_EQ(restore.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(restore.header("Content-Length"), "0");
    EXPECT_EQ(restore.body, "");

    EXPECT_EQ(RUN(h, purge_library, Json{{"repoId", "t1"}}).json(), Json(nullptr));
    EXPECT_EQ(h.server.last_request().method, "DELETE");
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/trash-libraries/t1/");

    EXPECT_EQ(RUN(h, empty_library_trash, Json::object()).json(), Json(nullptr));
    EXPECT_EQ(h.server.last_request().method, "DELETE");
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/trash-libraries/");
}

TEST(TrashActions, StatusChecksAndTheHtmlSuccess) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;
    };
    // The trash actions have their own status mapping. A 404 always means libraryNotInTrash. A 400
    // with a system-library message is not systemLibraryProtected here but unexpectedResponse with
    // the whole body. A 403 is adminRightsRevoked whatever its message. Details are compared
    // exactly.
    const Case cases[] = {
        {FakeReply::error_msg(404, "User x not found"), "libraryNotInTrash", ""},
        {FakeReply::error_msg(400, "System library name invalid"), "unexpectedResponse",
         R"(HTTP 400: {"error_msg":"System library name invalid"})"},
        {FakeReply::error_msg(403, "Transfer failed"), "adminRightsRevoked", ""},
        {FakeReply::html(200), "responseNotJson", ""},
        {FakeReply::text(503, "busy"), "unexpectedResponse", "HTTP 503: busy"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("PUT", kTrash + "t1/", c.reply);
        h.server.on("DELETE", kTrash + "t1/", c.reply);
        h.server.on("DELETE", kTrash, c.reply);
        for (Answer a : {RUN(h, restore_library, Json{{"repoId", "t1"}}), RUN(h, purge_library, Json{{"repoId", "t1"}}),
                         RUN(h, empty_library_trash, Json::object())}) {
            EXPECT_EQ(a.code(), c.code) << c.reply.status << " " << c.reply.body;
            EXPECT_EQ(a.detail(), c.detail) << c.reply.body;
        }
    }
}

TEST(TrashActions, ABodyCutShortIsANetworkFailure) {
    Harness h;
    FakeReply cut = FakeReply::json(200, {{"success", true}});
    // A body cut short by the fake server is reported as a network failure, not as a decoding
    // error.
    cut.cut_after = 3;
    h.server.on("DELETE", kTrash, cut);
    EXPECT_EQ(RUN(h, empty_library_trash, Json::object()).code(), "network");
}

}  // namespace
}  // namespace palvoria
