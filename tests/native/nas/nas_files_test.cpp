// The NAS file commands against the fake FileStation server: listing, the
// changes with their re-list, move polling, upload, download, the stages
// repeated after an expired session, and the session id kept out of errors.
#include "nas_harness.h"

#include <fstream>
#include <future>

#include "core/path_grants.h"

namespace palvoria::testing {
namespace {

// Each test starts configured and connected, with the login's requests already cleared, so request
// counts and queries cover only what the test itself sends.
class NasFiles : public NasTest {
protected:
    void SetUp() override {
        configure();
        connect();
        nas.server().clear_requests();
    }
    // The query of the one entry.cgi request of `method`.
    std::string query_of(const std::string& method) {
        // Returns an empty string when no call was made, so a miss fails the caller's string
        // comparison instead of reading front() of an empty vector.
        auto c = nas.calls(method);
        EXPECT_EQ(c.size(), 1u) << method;
        return c.empty() ? std::string() : c.front().query;
    }
    std::filesystem::path dir() {
        // A random v4 UUID in the name keeps parallel or repeated runs from sharing a folder; each
        // one is recorded for removal.
        auto d = std::filesystem::temp_directory_path() / ("palvoria-nas-files-" + Uuid::random_v4().to_string());
        std::filesystem::create_directories(d);
        dirs_.push_back(d);
        return d;
    }
    // Removes every folder made by dir() and clears all path grants, so a grant given in one test
    // cannot let the next test read or write.
    ~NasFiles() override {
        for (auto& d : dirs_) std::filesystem::remove_all(d);
        path_grants().clear();
    }
    std::vector<std::filesystem::path> dirs_;
};

// Collects entry names in the order the listing returned them, so tests can check both the sort
// order and the re-listing each change returns.
std::vector<std::string> names(const Json& listing) {
    std::vector<std::string> out;
    for (const auto& e : listing["entries"]) out.push_back(e["name"]);
    return out;
}

// Reads the whole file in binary; a file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(NasFiles, ListingWithPagingSortAndRootPaths) {
    nas.add_file("/photo/b.png", "BBBBBBBB", 1700000100);
    nas.add_file("/photo/c.txt", "C", 0);
    // An empty path means the connection's root, which the query below sends as the shared folder
    // /photo.
    auto r = call(cmd_list_nas_dir, Json{{"query", list_query("", 0, 100, "size", "desc")}});
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ((*r.value)["path"], "");
    EXPECT_EQ(names(*r.value), (std::vector<std::string>{"b.png", "a.jpg", "c.txt", "2024"}));
    // Each value is JSON-encoded and then percent-encoded, so "/photo" becomes %22%2Fphoto%22;
    // sid-1 is the session from the fixture's login.
    EXPECT_EQ(query_of("list"),
              "api=SYNO.FileStation.List&version=2&method=list&folder_path=%22%2Fphoto%22&offset=0&limit=100"
              "&sort_by=%22size%22&sort_direction=%22desc%22&additional=%5B%22size%22%2C%22time%22%5D&_sid=sid-1");
    const auto& entries = (*r.value)["entries"];
    // The path is relative to the root with no leading slash, and mtime 1700000100 is shown as a
    // UTC timestamp with an explicit +00:00 offset.
    EXPECT_EQ(entries[0].dump(),
              R"({"name":"b.png","path":"b.png","isDir":false,"size":8,"modified":"2023-11-14T22:15:00+00:00"})");
    // A folder has no size even when the NAS reports one; mtime 0 is no time.
    EXPECT_EQ(entries[3].dump(),
              R"({"name":"2024","path":"2024","isDir":true,"size":null,"modified":"2023-11-14T22:21:40+00:00"})");
    // c.txt was added with mtime 0, so its modified field is null.
    EXPECT_EQ(entries[2]["modified"], nullptr);

    nas.server().clear_requests();
    // The leading and trailing slashes of "/2024/" are dropped, giving the path "2024" in the
    // answer.
    auto page = call(cmd_list_nas_dir, Json{{"query", list_query("/2024/", 1, 2, "modified", "asc")}});
    ASSERT_TRUE(page.value) << page.describe();
    EXPECT_EQ((*page.value)["path"], "2024");
    EXPECT_EQ((*page.value)["total"], 0);
    EXPECT_EQ((*page.value)["offset"], 1);  // as the NAS reports it
    // The sort key "modified" is sent to the NAS as mtime.
    EXPECT_NE(query_of("list").find("sort_by=%22mtime%22"), std::string::npos);

    // The NAS's own failure for an absent folder comes back as pathNotFound.
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query("missing")}}).code(), "pathNotFound");
    nas.server().clear_requests();
    // "a/../b" stays inside the root after normalising, yet it is still refused before any request
    // goes out.
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query("a/../b")}}).code(), "nasPathOutsideRoot");
    // Sort keys are case-sensitive: "Name" is refused although "name" is accepted.
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query("", 0, 1, "Name")}}).code(), "invalidRequestData");
    auto both = call(cmd_list_nas_dir, Json{{"query", list_query("", 0, 1, "x", "y")}});
    // With both sortBy and sortDirection invalid, the detail names the sortBy value, so sortBy is
    // checked first.
    EXPECT_EQ(both.error->detail, "x");
    // None of the refused listings since the last clear reached the server.
    EXPECT_TRUE(nas.requests().empty());
    // A negative offset fails while the arguments are decoded, giving args_error rather than a
    // command error code.
    EXPECT_TRUE(call(cmd_list_nas_dir, Json{{"query", Json{{"path", ""}, {"offset", -1}, {"limit", 1},
                                                            {"sortBy", "name"}, {"sortDirection", "asc"}}}})
                    .args_error);
}

TEST_F(NasFiles, SharedFoldersAtTheVolumeRoot) {
    // The root "/" takes effect with the connect that follows, whose session is sid-2 in the query
    // below.
    ASSERT_TRUE(call(cmd_save_nas_connection, Json{{"input", nas_input(nas.port(), "/")}, {"password", nullptr}}).value);
    connect();
    nas.add_folder("/music", 1600000000);
    nas.server().clear_requests();
    auto r = call(cmd_list_nas_dir, Json{{"query", list_query("", 0, 100, "size", "asc")}});
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ((*r.value)["path"], "");
    EXPECT_EQ((*r.value)["entries"][0].dump(),
              R"({"name":"music","path":"music","isDir":true,"size":null,"modified":"2020-09-13T12:26:40+00:00"})");
    // At the volume root the shares are listed with list_share; the requested size sort is sent as
    // name, and only time is asked for.
    EXPECT_EQ(query_of("list_share"),
              "api=SYNO.FileStation.List&version=2&method=list_share&offset=0&limit=100&sort_by=%22name%22"
              "&sort_direction=%22asc%22&additional=%5B%22time%22%5D&_sid=sid-2");
}

TEST_F(NasFiles, CreateRenameDeleteWithExactRequests) {
    // The non-ASCII name is sent as UTF-8 and percent-encoded, so á becomes %C3%A1 and the space
    // %20.
    auto created = call(cmd_create_nas_folder, Json{{"query", list_query("2024")}, {"name", "Nyár 2024"}});
    ASSERT_TRUE(created.value) << created.describe();
    EXPECT_TRUE(nas.exists("/photo/2024/Nyár 2024"));
    // A create answers with a fresh listing of the folder it created into.
    EXPECT_EQ(names(*created.value), std::vector<std::string>{"Nyár 2024"});
    EXPECT_EQ(query_of("create"),
              "api=SYNO.FileStation.CreateFolder&version=2&method=create&folder_path=%5B%22%2Fphoto%2F2024%22%5D"
              "&name=%5B%22Ny%C3%A1r%202024%22%5D&_sid=sid-1");
    // Creating the same name a second time is answered as nasTargetExists.
    EXPECT_EQ(call(cmd_create_nas_folder, Json{{"query", list_query("2024")}, {"name", "Nyár 2024"}}).code(),
              "nasTargetExists");

    nas.server().clear_requests();
    // The quotes are first JSON-escaped to \" and then percent-encoded, which gives %5C%22 in the
    // query below.
    auto renamed = call(cmd_rename_nas_entry,
                        Json{{"query", list_query()}, {"path", "a.jpg"}, {"newName", "b \"quoted\".jpg"}});
    ASSERT_TRUE(renamed.value) << renamed.describe();
    EXPECT_TRUE(nas.exists("/photo/b \"quoted\".jpg"));
    EXPECT_EQ(query_of("rename"),
              "api=SYNO.FileStation.Rename&version=2&method=rename&path=%5B%22%2Fphoto%2Fa.jpg%22%5D"
              "&name=%5B%22b%20%5C%22quoted%5C%22.jpg%22%5D&_sid=sid-1");

    nas.server().clear_requests();
    // The query's offset of 100 is carried into the re-listing the delete returns.
    auto deleted = call(cmd_delete_nas_entries,
                        Json{{"query", list_query("", 100)}, {"paths", Json::array({"2024", "b \"quoted\".jpg"})}});
    ASSERT_TRUE(deleted.value) << deleted.describe();
    EXPECT_FALSE(nas.exists("/photo/2024/Nyár 2024"));
    EXPECT_EQ((*deleted.value)["offset"], 100);
    // Several paths go in one JSON array, and recursive=true lets the non-empty folder 2024 go
    // with its contents.
    EXPECT_EQ(query_of("delete"),
              "api=SYNO.FileStation.Delete&version=2&method=delete"
              "&path=%5B%22%2Fphoto%2F2024%22%2C%22%2Fphoto%2Fb%20%5C%22quoted%5C%22.jpg%22%5D&recursive=true&_sid=sid-1");
    nas.server().clear_requests();
    // An empty paths list still sends a delete with an empty array, and the command succeeds.
    ASSERT_TRUE(call(cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", Json::array()}}).value);
    EXPECT_NE(query_of("delete").find("&path=%5B%5D&recursive=true"), std::string::npos);
}

TEST_F(NasFiles, RefusalsSendNothing) {
    struct Case {
        CommandHandler handler;
        Json args;
        std::string code;
    };
    // Names that are ".", "..", contain a slash or contain an embedded NUL give nasInvalidPath,
    // while paths that climb above the root give nasPathOutsideRoot. One bad path refuses the
    // whole delete, as does a bad sort in its re-list query. Local files need a grant: no read
    // grant was given for /etc/passwd, and no write grant for /tmp/x.
    const Case cases[] = {
        {cmd_create_nas_folder, Json{{"query", list_query()}, {"name", "../x"}}, "nasInvalidPath"},
        {cmd_create_nas_folder, Json{{"query", list_query()}, {"name", ".."}}, "nasInvalidPath"},
        {cmd_create_nas_folder, Json{{"query", list_query()}, {"name", std::string("a\0b", 3)}}, "nasInvalidPath"},
        {cmd_rename_nas_entry, Json{{"query", list_query()}, {"path", "a.jpg"}, {"newName", "."}}, "nasInvalidPath"},
        {cmd_rename_nas_entry, Json{{"query", list_query()}, {"path", "a.jpg"}, {"newName", "x/y"}}, "nasInvalidPath"},
        {cmd_rename_nas_entry, Json{{"query", list_query()}, {"path", "../a"}, {"newName", "b"}}, "nasPathOutsideRoot"},
        {cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", Json::array({"a.jpg", "x/../..", "2024"})}},
         "nasPathOutsideRoot"},
        {cmd_delete_nas_entries, Json{{"query", list_query("", 0, 1, "nope")}, {"paths", Json::array({"a.jpg"})}},
         "invalidRequestData"},
        {cmd_move_nas_entries, Json{{"query", list_query()}, {"paths", Json::array({"a.jpg"})}, {"destination", ".."}},
         "nasPathOutsideRoot"},
        {cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", "/etc/passwd"}}, "localFileUnreadable"},
        {cmd_download_nas_file, Json{{"path", "a.jpg"}, {"targetPath", "/tmp/x"}}, "localFileUnwritable"},
    };
    for (const auto& c : cases) {
        auto r = call(c.handler, c.args);
        EXPECT_EQ(r.code(), c.code) << c.args.dump() << " " << r.describe();
    }
    // Every case is refused before a single request is sent.
    EXPECT_TRUE(nas.requests().empty());
    // a.jpg, listed first in the refused delete, is still there, so nothing was deleted piecemeal.
    EXPECT_TRUE(nas.exists("/photo/a.jpg"));
}

namespace {

// ok is true when the command resolved and false when it rejected; value holds the result or the
// error.
struct MoveAnswer {
    bool ok = false;
    Json value;
};

// Passes the dispatcher's single answer into a promise, so the test thread can wait for a reply
// that a later task delivers on another thread.
class PromiseTarget : public ReplyTarget {
public:
    explicit PromiseTarget(std::shared_ptr<std::promise<MoveAnswer>> p) : promise_(std::move(p)) {}
    void resolve(Json value) override { promise_->set_value({true, std::move(value)}); }
    void reject(Json error) override { promise_->set_value({false, std::move(error)}); }

private:
    std::shared_ptr<std::promise<MoveAnswer>> promise_;
};

}  // namespace

// Through the dispatcher a move gives its worker back between status polls:
// the task returns after the first poll, and the answer comes with the last.
TEST_F(NasFiles, AMoveWaitsBetweenPollsWithoutHoldingItsWorker) {
    nas.set_move_polls(3);  // pauses of 100, 200 and 400 ms
    auto promise = std::make_shared<std::promise<MoveAnswer>>();
    auto answer = promise->get_future();
    CommandCall call;
    call.name = "move_nas_entries";
    call.args = Json{{"query", list_query()}, {"paths", Json::array({"a.jpg"})}, {"destination", "2024"}};
    // The promise is shared, so it outlives this scope however long the dispatcher keeps the
    // target.
    call.reply = ReplyHandle(std::make_unique<PromiseTarget>(promise), call.name);
    auto id = find_command(call.name);
    ASSERT_TRUE(id);
    run_command_task(*id, std::move(call), t.app());

    // The answer is not ready when run_command_task returns, and only one status poll has been
    // sent so far, so the pauses happen after the worker was released.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(nas.calls("status").size(), 1u);
    // The 20 s limit leaves plenty of room for the 700 ms of pauses.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto got = answer.get();
    ASSERT_TRUE(got.ok) << got.value.dump();
    // Three unfinished status replies plus the one that finishes make four polls.
    EXPECT_EQ(nas.calls("status").size(), 4u);
    EXPECT_TRUE(nas.exists("/photo/2024/a.jpg"));
    // The answer is a re-listing of the query folder, where only 2024 remains after a.jpg moved
    // into it.
    EXPECT_EQ(names(got.value), std::vector<std::string>{"2024"});
}

TEST_F(NasFiles, MoveFinishesAfterPollsOrTimesOut) {
    nas.set_move_polls(7);
    auto moved = call(cmd_move_nas_entries,
                      Json{{"query", list_query()}, {"paths", Json::array({"a.jpg"})}, {"destination", "2024"}});
    ASSERT_TRUE(moved.value) << moved.describe();
    EXPECT_TRUE(nas.exists("/photo/2024/a.jpg"));
    EXPECT_EQ(names(*moved.value), std::vector<std::string>{"2024"});
    // remove_src=true makes the CopyMove a move, and the destination is a single JSON string
    // rather than an array.
    EXPECT_EQ(query_of("start"),
              "api=SYNO.FileStation.CopyMove&version=3&method=start&path=%5B%22%2Fphoto%2Fa.jpg%22%5D"
              "&dest_folder_path=%22%2Fphoto%2F2024%22&remove_src=true&_sid=sid-1");
    auto statuses = nas.calls("status");
    // Seven unfinished replies plus the finishing one make eight polls, with seven pauses between
    // them.
    ASSERT_EQ(statuses.size(), 8u);
    EXPECT_EQ(statuses[0].query,
              "api=SYNO.FileStation.CopyMove&version=3&method=status&taskid=%22FileStation_1%22&_sid=sid-1");
    using std::chrono::milliseconds;
    // The pause doubles from 100 ms and is capped at 2000 ms.
    const std::vector<std::chrono::nanoseconds> expected = {milliseconds(100), milliseconds(200), milliseconds(400),
                                                            milliseconds(800), milliseconds(1600), milliseconds(2000),
                                                            milliseconds(2000)};
    EXPECT_EQ(pauses.pauses, expected);

    // Never finished: given up at the 155th status reply after 301.1 s of pauses.
    pauses.pauses.clear();
    // -1 makes every status reply unfinished, so the move can only time out.
    nas.set_move_polls(-1);
    nas.server().clear_requests();
    auto timed_out = call(cmd_move_nas_entries,
                          Json{{"query", list_query()}, {"paths", Json::array({"2024"})}, {"destination", ""}});
    EXPECT_EQ(timed_out.code(), "nasTaskTimedOut");
    // The detail is the id of the task that was abandoned: the second task the fake server
    // started.
    EXPECT_EQ(timed_out.error->detail, "FileStation_2");
    EXPECT_EQ(nas.calls("status").size(), 155u);
    std::chrono::nanoseconds total{0};
    for (auto p : pauses.pauses) total += p;
    EXPECT_EQ(pauses.pauses.size(), 154u);
    // The first five pauses add up to 3100 ms, and the other 149 are 2000 ms each, which is 298000
    // ms, for 301100 ms in total.
    EXPECT_EQ(total, milliseconds(301100));

    // A status that fails ends the move without another poll.
    nas.set_move_polls(3);
    // The status fails with error 599; the move stops there with nasOperationFailed.
    nas.fail_next("status", 599);
    nas.server().clear_requests();
    auto failed = call(cmd_move_nas_entries,
                       Json{{"query", list_query()}, {"paths", Json::array({"2024"})}, {"destination", ""}});
    EXPECT_EQ(failed.code(), "nasOperationFailed");
    EXPECT_EQ(nas.calls("status").size(), 1u);
}

TEST_F(NasFiles, UploadStreamsTheFileAsMultipart) {
    auto d = dir();
    auto local = d / "report 2024.pdf";
    // The content is 10003 bytes, so the body and the Content-Length are checked on more than a
    // trivial size.
    std::string content(10000, 'x');
    content += "end";
    std::ofstream(local, std::ios::binary) << content;
    // Without this read grant the upload would be refused as localFileUnreadable, as in the
    // refusal cases.
    path_grants().grant(local.string(), GrantUse::Read);
    auto r = call(cmd_upload_nas_file, Json{{"query", list_query("2024")}, {"localPath", local.string()}});
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ(nas.content("/photo/2024/report 2024.pdf"), content);
    EXPECT_EQ(names(*r.value), std::vector<std::string>{"report 2024.pdf"});
    auto uploads = nas.calls("upload");
    ASSERT_EQ(uploads.size(), 1u);
    const auto& u = uploads[0];
    // The session id goes in the URL of the POST, not among the form parts.
    EXPECT_EQ(u.target, "/webapi/entry.cgi?_sid=sid-1");
    // Of the six parts, the fourth holds the absolute NAS folder and the last holds the file under
    // its local name.
    ASSERT_EQ(u.parts.size(), 6u);
    EXPECT_EQ(u.parts[3].content, "/photo/2024");
    EXPECT_EQ(u.parts[5].filename, "report 2024.pdf");
    EXPECT_EQ(u.parts[5].content_type, "application/octet-stream");
    // The length is known before sending, so the body is not sent with chunked transfer encoding.
    EXPECT_TRUE(u.has_header("Content-Length"));
    EXPECT_FALSE(u.has_header("Transfer-Encoding"));

    // The same file uploaded again to the same folder is answered as nasTargetExists.
    EXPECT_EQ(call(cmd_upload_nas_file, Json{{"query", list_query("2024")}, {"localPath", local.string()}}).code(),
              "nasTargetExists");
    auto missing = d / "gone.bin";
    path_grants().grant(missing.string(), GrantUse::Read);
    nas.server().clear_requests();
    auto gone = call(cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", missing.string()}});
    EXPECT_EQ(gone.code(), "localFileUnreadable");
    // OS error 2 is the system's "no such file" error, and its text is kept in the detail.
    EXPECT_NE(gone.error->detail->find("os error 2"), std::string::npos);
    path_grants().grant(d.string(), GrantUse::Read);
    auto folder = call(cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", d.string()}});
    EXPECT_EQ(folder.code(), "localFileUnreadable");  // a folder is no file to send
    EXPECT_EQ(folder.error->detail, "not a regular file");
    // Even with a grant, a path ending in ".." is refused, and the detail names the path.
    path_grants().grant("/tmp/..", GrantUse::Read);
    auto dots = call(cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", "/tmp/.."}});
    EXPECT_EQ(dots.error->detail, "/tmp/..");
    // None of the three refused uploads reached the server.
    EXPECT_EQ(nas.calls("upload").size(), 0u);
}

TEST_F(NasFiles, DownloadContentTypesAndFailures) {
    auto d = dir();
    auto target = d / "a.jpg";
    path_grants().grant(target.string(), GrantUse::Write);
    auto download = [&](std::string path = "a.jpg") {
        return call(cmd_download_nas_file, Json{{"path", path}, {"targetPath", target.string()}});
    };
    // Counts the .partial files a download left behind in the temp folder.
    auto leftovers = [&] {
        std::size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(d))
            if (e.path().filename().string().find(".partial") != std::string::npos) ++n;
        return n;
    };
    auto ok = download();
    ASSERT_TRUE(ok.value) << ok.describe();
    EXPECT_EQ(read_file(target), "AAAA");
    EXPECT_EQ(query_of("download"),
              "api=SYNO.FileStation.Download&version=2&method=download&path=%5B%22%2Fphoto%2Fa.jpg%22%5D"
              "&mode=%22download%22&_sid=sid-1");

    struct Case {
        FakeReply reply;
        std::string expected;  // "file:<content>" or an error code
    };
    // The content type is matched case-insensitively. A body without a JSON type, or a JSON body
    // with no success field, is kept as the file's content. A JSON reply with success is read as
    // an API answer, and an HTML 404 is not JSON at all.
    const Case cases[] = {
        {FakeReply::text(200, "no type", ""), "file:no type"},
        {FakeReply::text(200, "", "application/octet-stream"), "file:"},
        {FakeReply::text(200, "{\"x\":1}", "APPLICATION/JSON"), "file:{\"x\":1}"},
        {FakeReply::text(200, "{\"success\":false,\"error\":{\"code\":408}}", "application/json; charset=utf-8"),
         "pathNotFound"},
        {FakeReply::text(200, "{\"success\":true}", "application/json"), "unknownServerData"},
        {FakeReply::html(404), "responseNotJson"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case starts with OLD in the target, so a failed download can be shown to leave the
        // file untouched.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "OLD";
        nas.server().on("GET", "entry.cgi", c.reply);
        auto r = download();
        // An rfind at position 0 tests whether the expected text starts with "file:".
        if (c.expected.rfind("file:", 0) == 0) {
            ASSERT_TRUE(r.value) << r.describe();
            EXPECT_EQ(read_file(target), c.expected.substr(5));
        } else {
            EXPECT_EQ(r.code(), c.expected) << r.describe();
            EXPECT_EQ(read_file(target), "OLD");
        }
        // Neither a success nor a failure leaves a temporary file in the folder.
        EXPECT_EQ(leftovers(), 0u);
    }

    // A body cut mid-stream: Network, the old file untouched, no temporary file.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "OLD";
    FakeReply cut = FakeReply::text(200, std::string(50000, 'z'), "application/octet-stream");
    // Only the first 1000 of 50000 bytes are sent before the connection drops.
    cut.cut_after = 1000;
    nas.server().on("GET", "entry.cgi", cut);
    auto broken = download();
    EXPECT_EQ(broken.code(), "network") << broken.describe();
    EXPECT_EQ(read_file(target), "OLD");
    EXPECT_EQ(leftovers(), 0u);

    // A folder nobody can write into (a regular file stands where it should
    // be, which stops root as well) fails before the body is taken.
    auto not_a_folder = d / "locked";
    std::ofstream(not_a_folder) << "a file";
    auto inside = not_a_folder / "a.jpg";
    // The grant allows the write, so the refusal below comes from the file system and not from a
    // missing grant.
    path_grants().grant(inside.string(), GrantUse::Write);
    nas.server().on("GET", "entry.cgi", FakeReply::text(200, "data", "application/octet-stream"));
    auto refused = call(cmd_download_nas_file, Json{{"path", "a.jpg"}, {"targetPath", inside.string()}});
    EXPECT_EQ(refused.code(), "localFileUnwritable") << refused.describe();
    // The file that blocks the folder is left as it was.
    EXPECT_EQ(read_file(not_a_folder), "a file");
}

TEST_F(NasFiles, ExpiryRepeatsOnlyTheStageThatMetIt) {
    // The change itself expired: logged in again and the change is sent again.
    nas.expire_sessions();
    auto created = call(cmd_create_nas_folder, Json{{"query", list_query()}, {"name", "new"}});
    ASSERT_TRUE(created.value) << created.describe();
    EXPECT_EQ(nas.calls("create").size(), 2u);
    // Logins are counted since requests were last cleared in SetUp, so this is the single
    // re-login.
    EXPECT_EQ(nas.logins(), 1u);

    // An upload accepted, then the re-list expired: re-listed only, success.
    auto d = dir();
    auto local = d / "up.txt";
    std::ofstream(local) << "hello";
    path_grants().grant(local.string(), GrantUse::Read);
    nas.server().clear_requests();
    // Only the re-list fails, so the accepted upload is not sent again; a re-login and a second
    // list complete the command.
    nas.fail_next("list", 119);
    auto uploaded = call(cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", local.string()}});
    ASSERT_TRUE(uploaded.value) << uploaded.describe();
    EXPECT_EQ(nas.calls("upload").size(), 1u);
    EXPECT_EQ(nas.calls("list").size(), 2u);
    EXPECT_EQ(nas.logins(), 1u);

    // A delete done, then the re-list expired: success, not "not found".
    nas.server().clear_requests();
    // The delete is not sent again after the re-list fails, which would answer not found for the
    // already-deleted file.
    nas.fail_next("list", 106);
    auto deleted = call(cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", Json::array({"up.txt"})}});
    ASSERT_TRUE(deleted.value) << deleted.describe();
    EXPECT_EQ(nas.calls("delete").size(), 1u);

    // A move whose status poll expired resumes the same task after the re-login.
    nas.server().clear_requests();
    nas.set_move_polls(2);
    // The poll's failure brings a re-login; polling then resumes with the same task id, and start
    // is sent only once.
    nas.fail_next("status", 119);
    auto moved = call(cmd_move_nas_entries,
                      Json{{"query", list_query()}, {"paths", Json::array({"a.jpg"})}, {"destination", "new"}});
    ASSERT_TRUE(moved.value) << moved.describe();
    EXPECT_EQ(nas.calls("start").size(), 1u);
    EXPECT_TRUE(nas.exists("/photo/new/a.jpg"));
    // Every status poll, before and after the re-login, names the first task.
    for (const auto& s : nas.calls("status")) EXPECT_NE(s.query.find("FileStation_1"), std::string::npos);

    // Only one re-login per command: a second expiry is the answer.
    nas.server().clear_requests();
    nas.fail_next("list", 119);
    nas.fail_next("list", 119);
    // The second failure comes after the command's one re-login, so it is returned as
    // nasSessionExpired.
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query()}}).code(), "nasSessionExpired");
    EXPECT_EQ(nas.logins(), 1u);
}

TEST_F(NasFiles, PreludeErrors) {
    ASSERT_TRUE(call(cmd_nas_disconnect).value);
    // The checks run in order: configured first, then enabled, then connected. So a disabled and
    // disconnected NAS reports nasDisabled, and a deleted connection reports nasNotConfigured.
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query()}}).code(), "nasNotConnected");
    ASSERT_TRUE(call(cmd_set_nas_enabled, Json{{"enabled", false}}).value);
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query()}}).code(), "nasDisabled");
    ASSERT_TRUE(call(cmd_delete_nas_connection).value);
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query()}}).code(), "nasNotConfigured");
}

// Every error path with a session id that must never show.
TEST(NasSecrecy, TheSessionIdNeverReachesAnErrorOrTheLog) {
    // Built by hand rather than through NasTest, so the session ids are set before any login.
    RecordedPauses pauses;
    TestAppState t;
    FakeNas nas;
    (void)log_file();
    const std::string sid = "SID-SECRET-123";
    // Each login hands out the same secret id, so a re-login inside a command cannot swap in a
    // harmless one.
    nas.set_sids({sid, sid, sid, sid});
    nas.add_account("admin", "pw");
    nas.add_folder("/photo");
    nas.add_file("/photo/a.jpg", "A");
    // The log's length before the test, so that the check at the end reads only what this test
    // writes.
    const std::size_t log_before = log_text().size();
    auto call = [&](CommandHandler h, Json args) { return call_command(h, t.app(), std::move(args)); };
    ASSERT_TRUE(call(cmd_save_nas_connection, Json{{"input", nas_input(nas.port())}, {"password", "pw"}}).value);
    ASSERT_TRUE(call(cmd_set_nas_enabled, Json{{"enabled", true}}).value);
    ASSERT_TRUE(call(cmd_nas_connect, Json{{"password", nullptr}, {"otp", nullptr}}).value);

    auto d = std::filesystem::temp_directory_path() / ("palvoria-nas-sid-" + Uuid::random_v4().to_string());
    std::filesystem::create_directories(d);
    auto target = (d / "out.bin").string();
    auto local = (d / "in.bin").string();
    std::ofstream(local) << "data";
    path_grants().grant(target, GrantUse::Write);
    path_grants().grant(local, GrantUse::Read);

    // Replies that echo the session id, a cut body, a redirect naming it;
    // through each command that sends it.
    auto echo = FakeReply::text(200, "{\"success\":true,\"data\":{\"files\":\"" + sid + "\"}}", "application/json");
    auto echo_html = FakeReply::text(200, "{\"success\":true,\"data\":null,\"x\":\"" + sid + "\"}", "application/json");
    auto bad_type = FakeReply::text(200, "{\"success\":\"" + sid + "\"}", "application/json");
    FakeReply cut = FakeReply::text(200, std::string(40000, 'z'), "application/octet-stream");
    cut.cut_after = 100;
    const std::vector<FakeReply> replies = {echo, echo_html, bad_type, cut, FakeReply::redirect(302, "https://127.0.0.1:1/?_sid=" + sid)};
    std::size_t errors = 0;
    for (const auto& reply : replies) {
        // The same reply is used for GET and POST, so the upload's POST meets it too.
        nas.server().on("GET", "entry.cgi", reply);
        nas.server().on("POST", "entry.cgi", reply);
        const std::vector<std::pair<CommandHandler, Json>> commands = {
            {cmd_list_nas_dir, Json{{"query", list_query()}}},
            {cmd_create_nas_folder, Json{{"query", list_query()}, {"name", "n"}}},
            {cmd_move_nas_entries, Json{{"query", list_query()}, {"paths", Json::array({"a.jpg"})}, {"destination", ""}}},
            {cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", local}}},
            {cmd_download_nas_file, Json{{"path", "a.jpg"}, {"targetPath", target}}},
        };
        for (const auto& [h, args] : commands) {
            auto r = call(h, args);
            if (!r.error) continue;
            ++errors;
            // Both the full id and its prefix are looked for, so a shortened id also fails.
            EXPECT_EQ(serialize_command_error(*r.error).find(sid), std::string::npos) << serialize_command_error(*r.error);
            EXPECT_EQ(serialize_command_error(*r.error).find("SID-SECRET"), std::string::npos);
        }
    }
    // At least 17 of the 25 runs must fail, so the secrecy checks above really ran.
    EXPECT_GE(errors, 17u);
    // A closed port after the login: the transport error's address is cut.
    {
        // Under the session's mutex, the base URL is pointed at port 1 where nothing listens, so
        // the next request fails in transport.
        std::lock_guard lock(t.app().nas_session->mutex);
        auto& s = *t.app().nas_session->value;
        s.base.text = "https://127.0.0.1:1/webapi/";
        s.base.port = 1;
    }
    auto unreachable = call(cmd_list_nas_dir, Json{{"query", list_query()}});
    ASSERT_EQ(unreachable.code(), "nasUnreachable") << unreachable.describe();
    EXPECT_EQ(serialize_command_error(*unreachable.error).find(sid), std::string::npos);
    // Nothing written to the log during this test contains the id.
    EXPECT_EQ(log_text().substr(log_before).find(sid), std::string::npos);
    // There is no fixture here, so the folder and the grants are cleared by hand.
    std::filesystem::remove_all(d);
    path_grants().clear();
}

}  // namespace
}  // namespace palvoria::testing
