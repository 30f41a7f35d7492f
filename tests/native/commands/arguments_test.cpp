// The shared argument rules of every command: page numbers count from 1, and
// no error repeats a long value whole, only its short excerpt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/server_session.h"
#include "commands/registry.h"
#include "core/command_error.h"
#include "support/app_state_fixture.h"
#include "support/fake_seafile.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::CallResult;
using testing::FakeReply;
using testing::FakeSeafile;
using testing::RecordedRequest;
using testing::TestAppState;

// A fake server plus an app state whose session is set directly with a client made for that
// server, so commands reach the fake without a login step.
struct Connected {
    FakeSeafile server;
    TestAppState t;
    Connected() {
        auto client = server.make_client("T");
        EXPECT_TRUE(client.ok());
        t.app().server_session->value =
            ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, Uuid::random_v4()};
    }
    // Dumping and reparsing the arguments means the handler sees only what survives JSON text.
    CallResult call(CommandHandler handler, std::string_view name, Json args) {
        // Through text, as the shell receives it.
        return testing::call_command(handler, t.app(), Json::parse(args.dump()), name);
    }
};

// A paged command with its other required arguments. Each case runs against a fresh Connected, so
// request counts are per command.
struct Paged {
    std::string name;
    CommandHandler handler;
    Json args;  // "page" is set by the test
};

// dashboard_devices needs no arguments besides the page.
std::vector<Paged> paged_commands() {
    return {
        {"list_libraries", &cmd_list_libraries, {{"perPage", 25}}},
        {"list_trash_libraries", &cmd_list_trash_libraries, {{"perPage", 25}}},
        {"list_links", &cmd_list_links, {{"kind", "share"}, {"perPage", 25}}},
        {"dashboard_devices", &cmd_dashboard_devices, Json::object()},
        {"list_users", &cmd_list_users, {{"perPage", 25}}},
        {"list_groups", &cmd_list_groups, {{"perPage", 25}}},
        {"list_group_members", &cmd_list_group_members, {{"groupId", 3}, {"perPage", 50}}},
    };
}

// Page 0 gives invalidRequestData with a detail mentioning page, and no request is sent. Each
// command is checked separately, so one without the check fails under its own name.
TEST(Pages, PageZeroIsRefusedBeforeAnythingIsSent) {
    for (const auto& command : paged_commands()) {
        Connected c;
        Json args = command.args;
        args["page"] = 0;
        CallResult r = c.call(command.handler, command.name, args);
        EXPECT_EQ(r.code(), "invalidRequestData") << command.name << ": " << r.describe();
        ASSERT_TRUE(r.error) << command.name;
        EXPECT_THAT(r.error->detail.value_or(""), HasSubstr("page")) << command.name;
        EXPECT_EQ(c.server.request_count(), 0u) << command.name;
    }
}

// Page 1 passes the checks, and every request carries page=1. A request without a page parameter
// also counts as page 1 through value_or. This shows the number is forwarded unshifted.
TEST(Pages, PageOneIsAskedForAsPageOne) {
    for (const auto& command : paged_commands()) {
        Connected c;
        Json args = command.args;
        args["page"] = 1;
        CallResult r = c.call(command.handler, command.name, args);
        EXPECT_NE(r.code(), "invalidRequestData") << command.name << ": " << r.describe();
        EXPECT_FALSE(r.args_error) << command.name;
        for (const RecordedRequest& request : c.server.requests())
            EXPECT_EQ(request.query_value("page").value_or("1"), "1") << command.name << " " << request.target;
    }
}

// -1, 1.5 and "1" fail earlier, in the argument reader, so the answer is an args error naming
// `page` rather than invalidRequestData.
TEST(Pages, ANegativeOrFractionalPageIsStillTheArgumentReadersError) {
    Connected c;
    for (const Json& page : {Json(-1), Json(1.5), Json("1")}) {
        CallResult r = c.call(&cmd_list_users, "list_users", {{"page", page}, {"perPage", 25}});
        ASSERT_TRUE(r.args_error) << page.dump() << ": " << r.describe();
        EXPECT_THAT(*r.args_error, HasSubstr("invalid args `page` for command `list_users`"));
    }
    EXPECT_EQ(c.server.request_count(), 0u);
}

// ---------------------------------------------------------------- short errors

const std::string kHuge(1 << 20, 'v');
// kHuge is 1 MiB of 'v'. kExcerpt is the expected cut of 300 'v's followed by an ellipsis.
// kTooMuch, 301 'v's, must never appear, which caps any run of the value at 300 characters.
const std::string kExcerpt = std::string(300, 'v') + "\u2026";
const std::string kTooMuch(301, 'v');

// The one text an answer carries: the CommandError's JSON or the plain
// argument text.
std::string error_text(const CallResult& r) {
    // The rejection is checked before the error and then the argument text. A call that succeeded
    // gives an empty string, which the test below treats as a failure.
    if (r.rejection) return r.rejection->dump();
    if (r.error) return serialize_command_error(*r.error);
    return r.args_error.value_or("");
}

// All seven members start valid, so replacing one puts the fault in that member alone.
Json plan_with(std::string_view key, Json value) {
    Json plan = {{"kind", "offboarding"}, {"targetEmail", "a@x.org"}, {"targetLabel", "A"},
                 {"steps", Json::array()},  {"warnings", Json::array()},  {"groupLibraries", Json::array()},
                 {"ownedLibraries", Json::array()}};
    plan[std::string(key)] = std::move(value);
    return plan;
}

Json report_with(Json sheet) { return {{"sheets", Json::array({std::move(sheet)})}}; }

// A server that quotes the value it was sent back in its error text.
FakeReply echo(int status, const std::string& prefix) {
    // The value is embedded inside a server sentence, so the excerpt must also be cut out of
    // server text, not only out of arguments.
    return FakeReply::error_msg(status, prefix + kHuge + " not found.");
}

// Each case puts kHuge into one argument, or has the server quote it back. The answer must not be
// empty and must be at most 4000 bytes. It must hold no 301-'v' run and must contain an ellipsis.
// Value-led cases must also hold the exact excerpt.
TEST(ShortErrors, NoErrorRepeatsALongValueWhole) {
    const Json user = {{"kind", "user"}, {"email", "a@x.org"}};
    const Json huge_kind = {{"kind", kHuge}, {"email", "a@x.org"}};
    const Json huge_user = {{"kind", "user"}, {"email", kHuge}};
    struct Case {
        std::string label;
        std::string name;
        CommandHandler handler;
        Json args;
        bool value_leads;  // the quoted value is the excerpt itself (not cut inside a server sentence)
    };
    const Case cases[] = {
        {"status", "set_library_status", &cmd_set_library_status, {{"repoId", "r1"}, {"status", kHuge}}, true},
        {"library order", "list_libraries", &cmd_list_libraries,
         {{"page", 1}, {"perPage", 25}, {"orderBy", kHuge}}, true},
        {"links kind", "list_links", &cmd_list_links, {{"kind", kHuge}, {"page", 1}, {"perPage", 25}}, true},
        {"links order", "list_links", &cmd_list_links,
         {{"kind", "share"}, {"page", 1}, {"perPage", 25}, {"orderBy", kHuge}}, true},
        {"links direction", "list_links", &cmd_list_links,
         {{"kind", "share"}, {"page", 1}, {"perPage", 25}, {"orderBy", "ctime"}, {"direction", kHuge}}, true},
        {"link kind", "get_link", &cmd_get_link, {{"kind", kHuge}, {"token", "t"}}, true},
        {"revoked link kind", "revoke_link", &cmd_revoke_link, {{"kind", kHuge}, {"token", "t"}}, true},
        {"share target kind", "update_library_share", &cmd_update_library_share,
         {{"repoId", "r1"}, {"target", huge_kind}, {"permission", "r"}}, true},
        {"revoked share target kind", "revoke_library_share", &cmd_revoke_library_share,
         {{"repoId", "r1"}, {"target", huge_kind}}, true},
        {"share target email", "update_library_share", &cmd_update_library_share,
         {{"repoId", "r1"}, {"target", huge_user}, {"permission", "r"}}, false},
        {"revoked share target email", "revoke_library_share", &cmd_revoke_library_share,
         {{"repoId", "r1"}, {"target", huge_user}}, false},
        {"report sheets", "export_share_report", &cmd_export_share_report,
         {{"path", "/tmp/r.xlsx"}, {"report", {{"sheets", kHuge}}}}, true},
        {"report headers", "export_share_report", &cmd_export_share_report,
         {{"path", "/tmp/r.xlsx"}, {"report", report_with({{"name", "S"}, {"headers", kHuge}, {"rows", Json::array()}})}},
         true},
        {"report row", "export_share_report", &cmd_export_share_report,
         {{"path", "/tmp/r.xlsx"},
          {"report", report_with({{"name", "S"}, {"headers", Json::array()}, {"rows", Json::array({kHuge})}})}},
         true},
        {"plan kind", "execute_bulk_plan", &cmd_execute_bulk_plan,
         {{"plan", plan_with("kind", kHuge)}, {"onProgress", "__CHANNEL__:1"}}, true},
        {"plan step kind", "execute_bulk_plan", &cmd_execute_bulk_plan,
         {{"plan", plan_with("steps", Json::array({{{"kind", kHuge}}}))}, {"onProgress", "__CHANNEL__:1"}}, true},
        {"plan warnings", "execute_bulk_plan", &cmd_execute_bulk_plan,
         {{"plan", plan_with("warnings", kHuge)}, {"onProgress", "__CHANNEL__:1"}}, true},
        {"entry path", "delete_dirent", &cmd_delete_dirent,
         {{"repoId", "r1"}, {"path", std::string(1 << 20, '/')}, {"parentDir", "/"}}, false},
        {"folder to list", "delete_dirent", &cmd_delete_dirent,
         {{"repoId", "r1"}, {"path", "/a"}, {"parentDir", "\n" + kHuge}}, false},
        {"server quoting a group member", "add_user_to_group", &cmd_add_user_to_group,
         {{"groupId", 3}, {"email", "a@x.org"}}, true},
        {"server quoting a library name", "rename_library", &cmd_rename_library,
         {{"repoId", "r1"}, {"newName", kHuge}}, false},
    };
    // Every case gets a fresh server with the same replies. Share updates and removals answer 404
    // quoting the value after "User ". The library rename answers 400 after "Library name invalid:
    // ". The member add answers 200 listing the email as failed with kHuge in its message.
    for (const auto& c : cases) {
        Connected s;
        s.server.on("PUT", "api/v2.1/admin/shares/", echo(404, "User "));
        s.server.on("DELETE", "api/v2.1/admin/shares/", echo(404, "User "));
        s.server.on("PUT", "api/v2.1/admin/libraries/r1/", echo(400, "Library name invalid: "));
        s.server.on("POST", "api/v2.1/admin/groups/3/members/",
                    FakeReply::json(200, {{"success", Json::array()},
                                          {"failed", Json::array({{{"email", "a@x.org"},
                                                                   {"error_msg", kHuge + " is not a user."}}})}}));
        CallResult r = s.call(c.handler, c.name, c.args);
        const std::string text = error_text(r);
        // The describe text is cut to 200 characters so the failure message stays short itself.
        ASSERT_FALSE(text.empty()) << c.label << ": " << r.describe().substr(0, 200);
        // 4000 bytes bounds the whole text, leaving room for the JSON wrapper and server wording
        // around the 300-character excerpt.
        EXPECT_LE(text.size(), 4000u) << c.label << ": " << text.substr(0, 400);
        EXPECT_THAT(text, Not(HasSubstr(kTooMuch))) << c.label;
        // Every case needs an ellipsis, including path cases made of slashes or led by a newline,
        // where no 'v' run exists to check.
        EXPECT_THAT(text, HasSubstr("\u2026")) << c.label << ": " << text.substr(0, 400);
        if (c.value_leads) EXPECT_THAT(text, HasSubstr(kExcerpt)) << c.label << ": " << text.substr(0, 400);
    }
}

}  // namespace
}  // namespace palvoria
