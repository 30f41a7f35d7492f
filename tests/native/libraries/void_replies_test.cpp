// Writes whose reply carries no record (library, trash, entry, share, link,
// user, group and member removals, a typed password): only a readable JSON
// object that reports no error is a success, and every argument is checked
// before the first request changes anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/text.h"
#include "harness.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using libraries_test::Answer;
using libraries_test::FakeReply;
using libraries_test::Harness;
using libraries_test::raw_json;

// The listing route that delete_dirent requests after its deletion succeeds. Beside it, kDirent is
// the route of the deletion itself.
const std::string kDirents = "api/v2.1/admin/libraries/r1/dirents/";
const std::string kDirent = "api/v2.1/admin/libraries/r1/dirent/";
// This is a listing with an empty dirent_list. It is served for every GET so that delete_dirent's
// follow-up listing succeeds. Any failure a case reports therefore comes from the reply under
// test.
const char* kEmptyListing = R"({"repo_id":"r1","repo_name":"D","dirent_list":[]})";

// One row per command: the name passed to the harness, its handler, its arguments, and the HTTP
// method and route its first request must use.
struct VoidCommand {
    std::string name;
    CommandHandler handler;
    Json args;
    std::string method;
    std::string route;
};

// Twelve commands. Emails go into routes percent-encoded: "x@y" becomes "x%40y". The numeric
// groupId 7 becomes the path segment "7".
std::vector<VoidCommand> void_commands() {
    // A share target given as an object with a kind and an email. The revoke route carries
    // neither, only "api/v2.1/admin/shares/".
    const Json user = {{"kind", "user"}, {"email", "a@x.org"}};
    return {
        {"delete_library", &cmd_delete_library, {{"repoId", "r1"}}, "DELETE", "api/v2.1/admin/libraries/r1/"},
        {"restore_library", &cmd_restore_library, {{"repoId", "t1"}}, "PUT", "api/v2.1/admin/trash-libraries/t1/"},
        {"purge_library", &cmd_purge_library, {{"repoId", "t1"}}, "DELETE", "api/v2.1/admin/trash-libraries/t1/"},
        {"empty_library_trash", &cmd_empty_library_trash, Json::object(), "DELETE", "api/v2.1/admin/trash-libraries/"},
        {"delete_dirent", &cmd_delete_dirent, {{"repoId", "r1"}, {"path", "/a.txt"}, {"parentDir", "/"}}, "DELETE", kDirent},
        {"revoke_library_share", &cmd_revoke_library_share, {{"repoId", "r1"}, {"target", user}}, "DELETE",
         "api/v2.1/admin/shares/"},
        {"revoke_link", &cmd_revoke_link, {{"kind", "share"}, {"token", "abc"}}, "DELETE",
         "api/v2.1/admin/share-links/abc/"},
        {"delete_user", &cmd_delete_user, {{"email", "x@y"}}, "DELETE", "api/v2.1/admin/users/x%40y/"},
        {"set_user_password", &cmd_set_user_password, {{"email", "x@y"}, {"password", "p"}}, "PUT",
         "api/v2.1/admin/users/x%40y/"},
        {"delete_group", &cmd_delete_group, {{"groupId", 7}}, "DELETE", "api/v2.1/admin/groups/7/"},
        {"remove_group_member", &cmd_remove_group_member, {{"groupId", 7}, {"email", "x@y"}, {"isOwner", false}},
         "DELETE", "api/v2.1/admin/groups/7/members/x%40y/"},
        {"remove_user_from_group", &cmd_remove_user_from_group,
         {{"groupId", 7}, {"email", "x@y"}, {"isOwner", false}}, "DELETE", "api/v2.1/admin/groups/7/members/x%40y/"},
    };
}

// Every command is crossed with every reply, so each one judges a body the same way whatever its
// method or route.
TEST(VoidReplies, OnlyAJsonObjectReportingNoErrorIsASuccess) {
    // A well-formed success reply that the fake server cuts short. It must fail as "network", not
    // as a parsing code.
    FakeReply cut_short = FakeReply::json(200, {{"success", true}});
    cut_short.cut_after = 5;  // declared length, then the connection drops
    struct Case {
        std::string label;
        FakeReply reply;
        std::string code;  // "" for success
    };
    // Any parsed JSON object with no error member and no success other than true is a success,
    // whatever its status (200 or 201) or other members. Unparseable bodies give responseNotJson.
    // Parsed non-objects, a success that is not true, or an error_msg/error_message member give
    // unexpectedResponse. The long error_msg is 1 << 20 = 1048576 bytes.
    const Case cases[] = {
        {"success", raw_json(200, R"({"success": true})"), ""},
        {"success with more members", raw_json(200, R"({"success":true,"commit_id":"c1"})"), ""},
        {"another object", raw_json(200, R"({"email":"x@y","name":"X","is_active":true})"), ""},
        {"empty object", raw_json(201, "{}"), ""},
        {"empty body", raw_json(200, ""), "responseNotJson"},
        {"blank body", raw_json(200, " \r\n"), "responseNotJson"},
        {"cut-off JSON", raw_json(200, R"({"success": tr)"), "responseNotJson"},
        {"plain text", FakeReply::text(200, "OK"), "responseNotJson"},
        {"HTML page", FakeReply::html(200), "responseNotJson"},
        {"success false", raw_json(200, R"({"success": false})"), "unexpectedResponse"},
        {"success not a boolean", raw_json(200, R"({"success": "yes"})"), "unexpectedResponse"},
        {"null", raw_json(200, "null"), "unexpectedResponse"},
        {"false", raw_json(200, "false"), "unexpectedResponse"},
        {"true", raw_json(200, "true"), "unexpectedResponse"},
        {"empty array", raw_json(200, "[]"), "unexpectedResponse"},
        {"array of a success", raw_json(200, R"([{"success":true}])"), "unexpectedResponse"},
        {"bare number", raw_json(200, "0"), "unexpectedResponse"},
        {"bare text", raw_json(200, R"("ok")"), "unexpectedResponse"},
        {"error_msg", FakeReply::error_msg(200, "Permission denied"), "unexpectedResponse"},
        {"error_message", raw_json(201, R"({"error_message":"Permission denied"})"), "unexpectedResponse"},
        {"error_msg beside a success", raw_json(200, R"({"success":true,"error_msg":"Permission denied"})"),
         "unexpectedResponse"},
        {"long error_msg", FakeReply::error_msg(200, std::string(1 << 20, 'e')), "unexpectedResponse"},
        {"shorter than its Content-Length", cut_short, "network"},
    };
    for (const auto& command : void_commands()) {
        for (const auto& c : cases) {
            // A fresh harness per case keeps request counts from adding up across cases.
            Harness h;
            h.server.on(command.method, command.route, c.reply);
            // Only delete_dirent sends this GET; for the other commands the route is registered
            // but never requested.
            h.server.on("GET", kDirents, raw_json(200, kEmptyListing));
            Answer a = h.run(command.handler, command.name, command.args);
            if (c.code.empty()) {
                EXPECT_FALSE(a.error || a.rejection) << command.name << ": " << c.label << " " << a.code();
            } else {
                EXPECT_EQ(a.code(), c.code) << command.name << ": " << c.label;
                // The detail must match body_excerpt of the same body. This holds even for the 1
                // MiB error_msg, so the check does not depend on how much the excerpt keeps.
                if (c.code == "unexpectedResponse")
                    EXPECT_EQ(a.detail(), body_excerpt(c.reply.body)) << command.name << ": " << c.label;
            }
            // Every case reaches the server, so the arguments passed validation and the first
            // request is the command's own method.
            ASSERT_GE(h.server.request_count(), 1u) << command.name;
            EXPECT_EQ(h.server.requests()[0].method, command.method) << command.name;
            // Two requests (deletion and listing) on success, one otherwise: a failed or
            // unreadable deletion reply stops the command before it lists.
            if (command.name == "delete_dirent") {
                EXPECT_EQ(h.server.request_count(), c.code.empty() ? 2u : 1u)
                    << "the folder is listed after a confirmed deletion only: " << c.label;
            }
        }
    }
}

// parentDir names the folder listed after the deletion. A bad value must be refused before any
// request, so nothing gets deleted.
TEST(DeleteDirent, TheFolderToListIsCheckedBeforeTheDeletion) {
    // One slash plus 1048576 characters. It is refused as invalidUrl rather than
    // invalidRequestData.
    const std::string huge = "/" + std::string(1 << 20, 'p');
    struct Case {
        std::string label;
        std::string parent_dir;
        std::string code;  // "" when both requests are sent
    };
    // ".." segments, NUL, line feed and the C1 control U+0085 are refused. The NUL string is built
    // with an explicit length of 4, because a plain C string would end at the NUL. Root, empty, a
    // leading blank, and names that merely contain dots ("a..b", ".x") are accepted.
    const Case cases[] = {
        {"climbing", "..", "invalidRequestData"},
        {"climbing inside", "/a/../b", "invalidRequestData"},
        {"NUL", std::string("/a\0b", 4), "invalidRequestData"},
        {"line feed", "/a\nb", "invalidRequestData"},
        {"C1 control", "/a\u0085b", "invalidRequestData"},
        {"1 MB", huge, "invalidUrl"},
        {"root", "/", ""},
        {"empty", "", ""},
        {"leading blank", " /x", ""},
        {"dots in a name", "/a..b/.x", ""},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("DELETE", kDirent, raw_json(200, R"({"success":true})"));
        h.server.on("GET", kDirents, raw_json(200, kEmptyListing));
        Answer a = RUN(h, delete_dirent, Json{{"repoId", "r1"}, {"path", "/a.txt"}, {"parentDir", c.parent_dir}});
        if (c.code.empty()) {
            EXPECT_FALSE(a.error) << c.label << ": " << a.code();
            EXPECT_EQ(h.server.request_count(), 2u) << c.label;
        } else {
            EXPECT_EQ(a.code(), c.code) << c.label;
            // Zero requests: the refusal comes before the DELETE, not just before the listing.
            EXPECT_EQ(h.server.request_count(), 0u) << "nothing deleted: " << c.label;
            // The detail stays at or under 2000 bytes, so the 1 MB path is not echoed whole.
            EXPECT_LE(a.detail().size(), 2000u) << c.label;
        }
    }
}

// Once the deletion is confirmed, a failed listing is a rejection that still sets entryDeleted, so
// the caller knows the entry is gone.
TEST(DeleteDirent, ADeletionWhoseListingFailsSaysTheEntryIsGone) {
    struct Case {
        FakeReply listing;
        std::string code;
        std::string detail;
    };
    // A 404 with error_msg maps to pathNotFound and keeps that text as the detail. An HTML page
    // gives responseNotJson. An object without dirent_list gives unexpectedResponse. A 502 text
    // reply gives unexpectedResponse with the detail "HTTP 502: bad gateway".
    const Case cases[] = {
        {FakeReply::error_msg(404, "Folder /gone not found."), "pathNotFound", "Folder /gone not found."},
        {FakeReply::html(200), "responseNotJson", ""},
        {raw_json(200, R"({"repo_id":"r1"})"), "unexpectedResponse", ""},
        {FakeReply::text(502, "bad gateway"), "unexpectedResponse", "HTTP 502: bad gateway"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("DELETE", kDirent, raw_json(200, R"({"success":true})"));
        h.server.on("GET", kDirents, c.listing);
        Answer a = RUN(h, delete_dirent, Json{{"repoId", "r1"}, {"path", "/gone/f"}, {"parentDir", "/gone"}});
        ASSERT_TRUE(a.rejection) << c.code << " " << a.code();
        EXPECT_EQ((*a.rejection)["entryDeleted"], true);
        EXPECT_EQ(a.code(), c.code);
        // Only cases that give a detail check it.
        if (!c.detail.empty()) EXPECT_EQ(a.detail(), c.detail);
        EXPECT_TRUE((*a.rejection)["message"].is_string());
        // Both the deletion and the listing were sent, so these failures belong to the listing.
        EXPECT_EQ(h.server.request_count(), 2u);
    }
    // A failed deletion is a plain failure: nothing says the entry is gone.
    Harness h;
    // No GET is registered here: the 404 on the deletion must end the command.
    h.server.on("DELETE", kDirent, FakeReply::error_msg(404, "File /gone/f not found."));
    Answer a = RUN(h, delete_dirent, Json{{"repoId", "r1"}, {"path", "/gone/f"}, {"parentDir", "/gone"}});
    // No rejection object, so no entryDeleted flag. The code comes from the deletion's 404 error.
    EXPECT_FALSE(a.rejection);
    EXPECT_EQ(a.code(), "pathNotFound");
}

}  // namespace
}  // namespace palvoria
