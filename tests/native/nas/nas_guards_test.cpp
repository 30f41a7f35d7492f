// What the NAS commands refuse before anything reaches the NAS (the root
// itself, paths leaving it, control characters, over-long values), the
// stored password kept to the account it was saved for, and the limits on
// what a NAS reply may make us hold.
#include "nas_harness.h"

#include <sys/stat.h>

#include <fstream>

#include "core/path_grants.h"
#include "secrets/secret_store.h"

namespace palvoria::testing {
namespace {

// Reads the password that the in-memory secret store holds under the nil id. The tests expect "pw"
// after configure() and an empty optional once a save for another account has dropped it.
std::optional<std::string> stored_password(TestAppState& t) { return t.memory_secrets()->get(Uuid::nil()).value(); }

// Each test starts saved, switched on and logged in to the fake NAS. The requests from that login
// are then cleared, so any later `nas.requests().empty()` sees only what the test's own commands
// sent.
class NasGuards : public NasTest {
protected:
    void SetUp() override {
        configure();
        connect();
        // connect() has already logged in, and those requests must not count against the "nothing
        // was sent" checks.
        nas.server().clear_requests();
    }
    // Temp folders go first, then every path grant. path_grants() is reached as a free function,
    // so grants left here would still apply in the next test.
    ~NasGuards() override {
        for (auto& d : dirs_) std::filesystem::remove_all(d);
        path_grants().clear();
    }
    // Each call makes a new folder named with a random v4 UUID, so tests never share files. The
    // folder is recorded so the destructor removes it.
    std::filesystem::path dir() {
        auto d = std::filesystem::temp_directory_path() / ("palvoria-nas-guards-" + Uuid::random_v4().to_string());
        std::filesystem::create_directories(d);
        dirs_.push_back(d);
        return d;
    }
    std::vector<std::filesystem::path> dirs_;
};

// One command call that must fail: the handler, its JSON arguments and the error code it must
// return.
struct Refusal {
    CommandHandler handler;
    Json args;
    std::string code;
};

// Turns a brace list of strings into a JSON array, the shape the "paths" argument takes.
Json paths(std::initializer_list<std::string> p) { return Json(std::vector<std::string>(p)); }

// Every spelling of the root is refused by delete, rename, move and download, and no request is
// sent. A canonical path that is not the root still goes through.
TEST_F(NasGuards, TheRootItselfIsNeverChangedOrFetched) {
    auto d = dir();
    const std::string target = (d / "root.bin").string();
    // The target is granted for writing, so a download refusal here comes from the NAS path check
    // and not from a missing grant.
    path_grants().grant(target, GrantUse::Write);
    std::vector<Refusal> cases;
    // Once empty and "." segments are dropped, each of these spellings names the root folder
    // itself.
    for (std::string root : {"", "/", "//", ".", "./", "/./.", "././/"}) {
        cases.push_back({cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", paths({root})}}, "nasInvalidPath"});
        cases.push_back({cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", paths({"a.jpg", root})}},
                         "nasInvalidPath"});
        cases.push_back({cmd_rename_nas_entry, Json{{"query", list_query()}, {"path", root}, {"newName", "x"}},
                         "nasInvalidPath"});
        cases.push_back({cmd_move_nas_entries,
                         Json{{"query", list_query()}, {"paths", paths({root})}, {"destination", "2024"}},
                         "nasInvalidPath"});
        cases.push_back({cmd_download_nas_file, Json{{"path", root}, {"targetPath", target}}, "nasInvalidPath"});
    }
    // A destination that is one of the sources, or inside one.
    cases.push_back({cmd_move_nas_entries,
                     Json{{"query", list_query()}, {"paths", paths({"a.jpg", "2024"})}, {"destination", "2024/"}},
                     "nasInvalidPath"});
    // "./2024/x" resolves to a place inside 2024, which is one of the sources being moved.
    cases.push_back({cmd_move_nas_entries,
                     Json{{"query", list_query()}, {"paths", paths({"2024"})}, {"destination", "./2024/x"}},
                     "nasInvalidPath"});
    for (const auto& c : cases) {
        auto r = call(c.handler, c.args);
        EXPECT_EQ(r.code(), c.code) << c.args.dump() << " " << r.describe();
    }
    // All of these refusals happen before any request is made. The root and its file survive, and
    // the download never creates the local target.
    EXPECT_TRUE(nas.requests().empty());
    EXPECT_TRUE(nas.exists("/photo"));
    EXPECT_TRUE(nas.exists("/photo/a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(target));

    // The same rule names entries canonically: "./2024//" is the folder 2024.
    auto deleted = call(cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", paths({"./2024//"})}});
    ASSERT_TRUE(deleted.value) << deleted.describe();
    ASSERT_EQ(nas.calls("delete").size(), 1u);
    // The path is sent as a URL-encoded JSON array holding "/photo/2024". This shows that
    // "./2024//" lost its "." and its empty segments before being joined to the root.
    EXPECT_NE(nas.calls("delete").front().query.find("&path=%5B%22%2Fphoto%2F2024%22%5D&"), std::string::npos);
    EXPECT_TRUE(nas.exists("/photo"));
}

// A listing folder that climbs out with ".." gives nasPathOutsideRoot. A control character in any
// path or name argument gives nasInvalidPath. Every case is checked before any request is made.
TEST_F(NasGuards, EveryPathIsCheckedBeforeTheFirstRequest) {
    std::vector<Refusal> cases = {
        // The listing's folder leaves the root: the change is never made.
        {cmd_rename_nas_entry, Json{{"query", list_query("..")}, {"path", "a.jpg"}, {"newName", "b.jpg"}},
         "nasPathOutsideRoot"},
        {cmd_delete_nas_entries, Json{{"query", list_query("2024/../..")}, {"paths", paths({"a.jpg"})}},
         "nasPathOutsideRoot"},
        {cmd_move_nas_entries,
         Json{{"query", list_query("../photo")}, {"paths", paths({"a.jpg"})}, {"destination", "2024"}},
         "nasPathOutsideRoot"},
        {cmd_create_nas_folder, Json{{"query", list_query("../x")}, {"name", "n"}}, "nasPathOutsideRoot"},
    };
    // NUL, CR, LF, ESC, DEL, the UTF-8 forms of U+0080 and U+009F, and tab. This shows that C1
    // characters are refused as well as ASCII controls.
    const std::string controls[] = {std::string(1, '\0'), "\r", "\n", "\x1b", "\x7f", "\xc2\x80", "\xc2\x9f", "\t"};
    for (const auto& c : controls) {
        // Each control sits between two letters, so it is in the middle of the value and not at
        // either end.
        const std::string bad = "a" + c + "b";
        cases.push_back({cmd_list_nas_dir, Json{{"query", list_query(bad)}}, "nasInvalidPath"});
        cases.push_back({cmd_create_nas_folder, Json{{"query", list_query(bad)}, {"name", "n"}}, "nasInvalidPath"});
        cases.push_back({cmd_create_nas_folder, Json{{"query", list_query()}, {"name", bad}}, "nasInvalidPath"});
        cases.push_back({cmd_rename_nas_entry, Json{{"query", list_query()}, {"path", bad}, {"newName", "x"}},
                         "nasInvalidPath"});
        cases.push_back({cmd_rename_nas_entry, Json{{"query", list_query()}, {"path", "a.jpg"}, {"newName", bad}},
                         "nasInvalidPath"});
        cases.push_back({cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", paths({"a.jpg", bad})}},
                         "nasInvalidPath"});
        cases.push_back({cmd_move_nas_entries,
                         Json{{"query", list_query()}, {"paths", paths({bad})}, {"destination", "2024"}},
                         "nasInvalidPath"});
        cases.push_back({cmd_move_nas_entries,
                         Json{{"query", list_query()}, {"paths", paths({"a.jpg"})}, {"destination", bad}},
                         "nasInvalidPath"});
        // /tmp/x has no grant here, and the expected code is still the path refusal.
        cases.push_back({cmd_download_nas_file, Json{{"path", bad}, {"targetPath", "/tmp/x"}}, "nasInvalidPath"});
    }
    for (const auto& c : cases) {
        auto r = call(c.handler, c.args);
        EXPECT_EQ(r.code(), c.code) << c.args.dump() << " " << r.describe();
    }
    // No command sent anything, a.jpg was not deleted, and no move put it into 2024.
    EXPECT_TRUE(nas.requests().empty());
    EXPECT_TRUE(nas.exists("/photo/a.jpg"));
    EXPECT_FALSE(nas.exists("/photo/2024/a.jpg"));
}

// Local file names must pass the same control-character rule as NAS names. Anything that is not a
// regular file is refused without being opened for sending.
TEST_F(NasGuards, UploadNamesFollowTheNameRuleAndOnlyRegularFilesAreSent) {
    auto d = dir();
    // The name holds an ESC byte (a terminal colour sequence), so it fails the name rule even
    // though the file exists and is readable.
    auto escaped = d / "a\x1b[31mred.txt";
    std::ofstream(escaped) << "x";
    // U+0085 in UTF-8, a C1 control.
    auto c1 = d / "b\xc2\x85.txt";
    std::ofstream(c1) << "x";
    auto fifo = d / "pipe.txt";
    // A named pipe with no writer. A blocking open for reading would wait until a writer appears,
    // so the command has to check the file type first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // All three files are granted for reading, so each refusal comes from the name or type check
    // and not from the grant check.
    for (const auto& p : {escaped, c1, fifo}) path_grants().grant(p.string(), GrantUse::Read);

    EXPECT_EQ(call(cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", escaped.string()}}).code(),
              "nasInvalidPath");
    EXPECT_EQ(call(cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", c1.string()}}).code(),
              "nasInvalidPath");
    // A FIFO neither blocks the call nor is sent.
    auto start = std::chrono::steady_clock::now();
    auto piped = call(cmd_upload_nas_file, Json{{"query", list_query()}, {"localPath", fifo.string()}});
    EXPECT_EQ(piped.code(), "localFileUnreadable") << piped.describe();
    EXPECT_EQ(piped.error->detail, "not a regular file");
    // The 5-second bound shows the FIFO was rejected without waiting on it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(nas.requests().empty());
}

// Values of 1 MiB are refused, and the error detail quotes only the first 300 characters followed
// by "…". A serialized error therefore stays under 2000 bytes. An oversized sort key or sort
// direction gives invalidRequestData; an oversized path or name gives nasInvalidPath.
TEST_F(NasGuards, OverLongValuesAreRefusedWithShortErrors) {
    const std::string huge(1 << 20, 'a');
    struct Case {
        CommandHandler handler;
        Json args;
        std::string code;
    };
    const Case cases[] = {
        {cmd_list_nas_dir, Json{{"query", list_query(huge)}}, "nasInvalidPath"},
        {cmd_list_nas_dir, Json{{"query", list_query("", 0, 1, huge)}}, "invalidRequestData"},
        {cmd_list_nas_dir, Json{{"query", list_query("", 0, 1, "name", huge)}}, "invalidRequestData"},
        {cmd_create_nas_folder, Json{{"query", list_query()}, {"name", huge}}, "nasInvalidPath"},
        {cmd_rename_nas_entry, Json{{"query", list_query()}, {"path", huge}, {"newName", "x"}}, "nasInvalidPath"},
        {cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", paths({huge})}}, "nasInvalidPath"},
        {cmd_move_nas_entries, Json{{"query", list_query()}, {"paths", paths({"a.jpg"})}, {"destination", huge}},
         "nasInvalidPath"},
        {cmd_download_nas_file, Json{{"path", huge}, {"targetPath", "/tmp/x"}}, "nasInvalidPath"},
    };
    for (const auto& c : cases) {
        auto r = call(c.handler, c.args);
        ASSERT_EQ(r.code(), c.code) << r.describe().substr(0, 200);
        ASSERT_TRUE(r.error->detail);
        // The ellipsis is U+2026 in UTF-8, the same mark the rules tests expect after a
        // 300-character cut.
        EXPECT_EQ(*r.error->detail, std::string(300, 'a') + "\xE2\x80\xA6");
        EXPECT_LT(serialize_command_error(*r.error).size(), 2000u);
    }
    // Many paths, each allowed, together too long for one request.
    std::vector<std::string> many(200, std::string(4000, 'b'));
    // 200 paths of 4000 characters each come to 800,000 bytes. Each path alone is within the 4096
    // that join_entry_path accepts, so only their total is too long, and the command refuses
    // before sending anything.
    auto r = call(cmd_delete_nas_entries, Json{{"query", list_query()}, {"paths", many}});
    EXPECT_EQ(r.code(), "invalidRequestData") << r.describe().substr(0, 200);
    EXPECT_TRUE(nas.requests().empty());
}

// The fake answers a request for 25 entries with 500. The command keeps the first 25, f0 to f24 in
// reply order, and still reports the server's total of 500.
TEST_F(NasGuards, ListingsKeepAtMostTheLimitAndRepliesAreCapped) {
    // A server that ignores the limit.
    Json files = Json::array();
    for (int i = 0; i < 500; ++i)
        files.push_back(Json{{"name", "f" + std::to_string(i)}, {"path", "/photo/f" + std::to_string(i)}, {"isdir", false}});
    Json body{{"success", true}, {"data", {{"files", files}, {"total", 500}, {"offset", 0}}}};
    nas.server().on("GET", "entry.cgi", FakeReply::text(200, body.dump(), "application/json"));
    auto r = call(cmd_list_nas_dir, Json{{"query", list_query("", 0, 25)}});
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ((*r.value)["entries"].size(), 25u);
    EXPECT_EQ((*r.value)["entries"][24]["name"], "f24");
    EXPECT_EQ((*r.value)["total"], 500);

    // A reply far beyond any listing is not read to its end.
    std::string big = "{\"success\":true,\"data\":{\"files\":[";
    while (big.size() < 6u * 1024 * 1024) big += "{\"name\":\"x\",\"path\":\"/photo/x\",\"isdir\":false},";
    big += "{}],\"total\":1,\"offset\":0}}";
    nas.server().on("GET", "entry.cgi", FakeReply::text(200, big, "application/json"));
    auto capped = call(cmd_list_nas_dir, Json{{"query", list_query("", 0, 25)}});
    // The oversized listing reply is reported as unknownServerData instead of being parsed in
    // full.
    EXPECT_EQ(capped.code(), "unknownServerData") << capped.describe().substr(0, 300);
    // The same for the error body of a download; the file itself streams.
    auto d = dir();
    auto target = d / "a.jpg";
    path_grants().grant(target.string(), GrantUse::Write);
    // A JSON reply to a download is read as an error body, so the same cap applies to it.
    nas.server().on("GET", "entry.cgi", FakeReply::text(200, big, "application/json"));
    EXPECT_EQ(call(cmd_download_nas_file, Json{{"path", "a.jpg"}, {"targetPath", target.string()}}).code(),
              "unknownServerData");
    // With application/octet-stream the body is the file itself. It is written to the target in
    // full, 6 MiB or more, with no cap.
    nas.server().on("GET", "entry.cgi", FakeReply::text(200, big, "application/octet-stream"));
    auto file = call(cmd_download_nas_file, Json{{"path", "a.jpg"}, {"targetPath", target.string()}});
    ASSERT_TRUE(file.value) << file.describe();
    EXPECT_EQ(std::filesystem::file_size(target), big.size());
}

// The session id contains %, /, + and a space. It is chosen so that a server echoing it in any of
// several encodings would still have it removed from the error text.
TEST_F(NasGuards, TheSessionIdIsScrubbedRawAndPercentEncoded) {
    const std::string sid = "SID%/SECRET+42 x";
    nas.set_sids({sid});
    // Disconnecting and connecting again makes the next login hand out the sid set above, so the
    // listing request runs under it.
    ASSERT_TRUE(call(cmd_nas_disconnect).value);
    connect();
    // "%25" is both a raw "%" followed by "25" and an encoded "%".
    const std::string encodings[] = {sid, "SID%25%2FSECRET%2B42%20x", "SID%25%2fSECRET%2b42+x",
                                     "%53ID%/SECRET+42%20x", "SID%25/SECRET+42 x\r"};
    for (const auto& echoed : encodings) {
        SCOPED_TRACE(echoed);
        auto body = "{\"success\":true,\"data\":null,\"echo\":\"" + echoed + "\"}";
        nas.server().on("GET", "entry.cgi", FakeReply::text(200, body, "application/json"));
        auto r = call(cmd_list_nas_dir, Json{{"query", list_query()}});
        ASSERT_TRUE(r.error) << r.describe();
        const std::string text = serialize_command_error(*r.error);
        // Neither the echoed form nor the bare word SECRET may appear, so partial matches are
        // scrubbed too.
        EXPECT_EQ(text.find(echoed), std::string::npos) << text;
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        // The rest of the reply is still shown (a broken one is judged by the JSON reader).
        if (r.code() == "unknownServerData") EXPECT_NE(text.find("echo"), std::string::npos) << text;
        else EXPECT_EQ(r.code(), "unexpectedResponse") << text;
    }
}

// The stored password belongs to the host, port and user it was saved with.
TEST_F(NasGuards, AStoredPasswordGoesOnlyToItsOwnAccount) {
    // A second fake on another port with the same admin/pw account. A password sent there by
    // mistake would log in, and logins() would count it.
    FakeNas other;
    other.add_account("admin", "pw");
    other.add_account("nasviewer", "viewer-pw");
    other.add_folder("/photo");
    // The fake now also has a second account, so a leaked password would be tried against a real
    // user.
    nas.add_account("nasviewer", "viewer-pw");
    struct Case {
        const char* what;
        Json input;
        FakeNas* target;
    };
    const Case cases[] = {
        {"another port", nas_input(other.port()), &other},
        {"another user", nas_input(nas.port(), "/photo", "127.0.0.1", "nasviewer"), &nas},
        {"another host", nas_input(nas.port(), "/photo", "localhost"), &nas},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round begins with the original account and its password stored again.
        configure();  // the original account, with its password
        ASSERT_EQ(stored_password(t), "pw");
        nas.server().clear_requests();
        other.server().clear_requests();
        // Saving another account with a null password drops the stored one instead of carrying it
        // over.
        auto saved = call(cmd_save_nas_connection, Json{{"input", c.input}, {"password", nullptr}});
        ASSERT_TRUE(saved.value) << saved.describe();
        EXPECT_EQ((*saved.value)["hasPassword"], false);
        EXPECT_FALSE(stored_password(t));
        // With no password stored, both connect and test stop before logging in, as the zero login
        // counts that follow confirm.
        EXPECT_EQ(call(cmd_nas_connect, Json{{"password", nullptr}, {"otp", nullptr}}).code(), "nasPasswordMissing");
        EXPECT_EQ(call(cmd_test_nas_connection, Json{{"input", c.input}, {"password", nullptr}, {"otp", nullptr}}).code(),
                  "nasPasswordMissing");
        EXPECT_EQ(c.target->logins(), 0u);
        EXPECT_EQ(nas.logins() + other.logins(), 0u);
    }
    // The same account under another root, label or host case keeps it.
    configure();
    // Only the root and showRootLabel differ from the saved account, and hasPassword stays true.
    Json same = nas_input(nas.port(), "/photo/2024", "127.0.0.1");
    same["showRootLabel"] = true;
    auto kept = call(cmd_save_nas_connection, Json{{"input", same}, {"password", nullptr}});
    ASSERT_TRUE(kept.value) << kept.describe();
    EXPECT_EQ((*kept.value)["hasPassword"], true);
    EXPECT_EQ(stored_password(t), "pw");
    // A new account with its own password stores that one.
    auto viewer = call(cmd_save_nas_connection,
                       Json{{"input", nas_input(nas.port(), "/photo", "127.0.0.1", "nasviewer")}, {"password", "viewer-pw"}});
    ASSERT_TRUE(viewer.value) << viewer.describe();
    EXPECT_EQ(stored_password(t), "viewer-pw");
    auto connected = call(cmd_nas_connect, Json{{"password", nullptr}, {"otp", nullptr}});
    ASSERT_TRUE(connected.value) << connected.describe();
}

// Oversized or control-bearing host, root or user values are refused by both save and test.
// Nothing is stored, and the errors stay short.
TEST_F(NasGuards, SettingsRefuseOverLongValuesAndControlCharacters) {
    struct Case {
        Json input;
        std::string code;
    };
    const Case cases[] = {
        {nas_input(5001, "/photo", std::string(254, 'h')), "invalidUrl"},
        {nas_input(5001, "/" + std::string(4096, 'p')), "nasInvalidPath"},
        {nas_input(5001, "/" + std::string(1 << 20, 'p')), "nasInvalidPath"},
        {nas_input(5001, std::string("/docs\0", 6)), "nasInvalidPath"},
        {nas_input(5001, "/do\x1b" "cs"), "nasInvalidPath"},
        {nas_input(5001, "/docs\xc2\x9b"), "nasInvalidPath"},
        {nas_input(5001, "/photo", "nas\r\nlocal"), "invalidUrl"},
        {nas_input(5001, "/photo", std::string("nas\0", 4)), "invalidUrl"},
        {nas_input(5001, "/photo", "127.0.0.1", "ad\nmin"), "invalidRequestData"},
        {nas_input(5001, "/photo", "127.0.0.1", std::string("admin\0", 6)), "invalidRequestData"},
    };
    // Status is captured before and compared after, to show that no refused save changed the
    // stored settings.
    const std::string before = call(cmd_nas_status).value->dump();
    for (const auto& c : cases) {
        for (CommandHandler h : {cmd_save_nas_connection, cmd_test_nas_connection}) {
            auto r = call(h, Json{{"input", c.input}, {"password", "pw"}, {"otp", nullptr}});
            EXPECT_EQ(r.code(), c.code) << c.input.dump().substr(0, 120) << " " << r.describe().substr(0, 300);
            if (r.error) {
                // The 1 MiB root must not make the error large either.
                EXPECT_LT(serialize_command_error(*r.error).size(), 2000u);
            }
        }
    }
    EXPECT_EQ(call(cmd_nas_status).value->dump(), before);
    // The longest allowed values still save.
    const std::string label(63, 'h');
    // Three 63-character labels, one of 61, and three dots make 253.
    const std::string host = label + "." + label + "." + label + "." + std::string(61, 'h');
    ASSERT_EQ(host.size(), 253u);
    auto longest = call(cmd_save_nas_connection,
                        Json{{"input", nas_input(nas.port(), "/" + std::string(4095, 'p'), host)}, {"password", nullptr}});
    ASSERT_TRUE(longest.value) << longest.describe().substr(0, 300);
}

}  // namespace
}  // namespace palvoria::testing
