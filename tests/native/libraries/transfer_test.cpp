// Downloads from a library and uploads to the system library: the link
// requests, the file links themselves and the local files, against the fake
// Seafile server and the small file servers of support/fake_libraries.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/url.h"
#include "core/path_grants.h"
#include "harness.h"
#include "support/fake_libraries.h"

namespace palvoria {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using libraries_test::Answer;
using libraries_test::FakeReply;
using libraries_test::FakeSeafile;
using libraries_test::Harness;
using libraries_test::raw_json;

// Drives the download and upload commands against a fake server through a harness, checking both
// the requests sent and the local files left behind. A download first asks the library's dirent
// endpoint, with the token header and dl=1, for a download_url. It then fetches that link without
// the token and replaces the target file whole, and any failure keeps the old target and leaves no
// temporary file. An upload checks the local file, asks for an upload link, posts a multipart body
// of known length to it and returns the first record of the reply. Local paths must be granted in
// the process-wide path_grants registry, links that are not https are refused without being
// requested, and link tokens stay out of every error detail.
const std::string kDirent = "api/v2.1/admin/libraries/r1/dirent/";
const std::string kSystem = "api/v2.1/admin/system-library/";
// Routes are registered without a leading slash, while recorded request targets start with one and
// carry the query string.
const std::string kUploadLink = "api/v2.1/admin/system-library/upload-link/";

// Each test gets its own directory. The grant registry is shared by the whole process, so it is
// cleared both before and after each test to keep one test's grants out of the next.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/palvoria-lib-XXXXXX";
        // mkdtemp replaces the X characters in tmpl in place, so dir_ takes the created name only
        // after the call succeeds.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_grants().clear();
    }
    void TearDown() override {
        path_grants().clear();
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    // The names are sorted so that comparisons don't depend on directory order. Tests use this to
    // prove no temporary file was left beside the target.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Grants write access without creating the file, which leaves each test to decide whether the
    // target already exists.
    std::string writable(const std::string& name) {
        std::string p = (dir_ / name).string();
        path_grants().grant(p, GrantUse::Write);
        return p;
    }
    // Writes the content first and only then grants read access to the path.
    std::string readable(const std::string& name, const std::string& content) {
        std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << content;
        path_grants().grant(p, GrantUse::Read);
        return p;
    }
    fs::path dir_;
};

// ---------------------------------------------------------------- download

using Download = Files;

TEST_F(Download, FetchesTheLinkAndWritesTheTargetWhole) {
    Harness h;
    h.server.on("GET", kDirent, FakeReply::json(200, {{"download_url", h.server.url("seafhttp/files/tok123/a.txt")}}));
    std::string body(200000, 'q');
    h.server.on("GET", "seafhttp/files/tok123/a.txt", FakeReply::text(200, body, "application/octet-stream"));
    const std::string target = writable("a.txt");
    std::ofstream(target) << "older";

    // The repo id " r1 " is trimmed, since the request goes to .../libraries/r1/.... The path is
    // percent-encoded into the query, with each slash as %2F.
    Answer a = RUN(h, download_dirent_to, Json{{"repoId", " r1 "}, {"path", "/docs/a.txt"}, {"targetPath", target}});
    EXPECT_EQ(a.json(), Json(nullptr));
    auto log = h.server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/api/v2.1/admin/libraries/r1/dirent/?path=%2Fdocs%2Fa.txt&dl=1");
    EXPECT_EQ(log[0].header("Authorization"), "Token T");
    EXPECT_EQ(log[1].target, "/seafhttp/files/tok123/a.txt");
    // The file link carries its own token, so the account token is not sent to it.
    EXPECT_FALSE(log[1].has_header("Authorization"));
    EXPECT_EQ(read(target), body);
    // The 200000-byte body replaced the earlier "older" content completely, and only the target
    // remains in the directory.
    EXPECT_EQ(names(), std::vector<std::string>{"a.txt"});
}

// Each row fails as localFileUnwritable. A missing or read-only grant gives kPathNotGranted. A
// trailing space makes a different, ungranted path, because targetPath is not trimmed. A relative
// path, a path ending in "..", or one ending in "/" is rejected as "not a file path" even when
// granted.
TEST_F(Download, OnlyGrantedAbsoluteFileTargetsAreAcceptedBeforeAnyRequest) {
    Harness h;
    const std::string ungranted = (dir_ / "x.txt").string();
    const std::string read_only = (dir_ / "r.txt").string();
    path_grants().grant(read_only, GrantUse::Read);
    path_grants().grant("relative.txt", GrantUse::Write);
    const std::string up = (dir_ / "sub" / "..").string();
    path_grants().grant(up, GrantUse::Write);
    path_grants().grant(dir_.string() + "/", GrantUse::Write);
    struct Case {
        std::string target;
        std::string detail_part;
    };
    const Case cases[] = {
        {ungranted, kPathNotGranted},
        {read_only, kPathNotGranted},
        {ungranted + " ", kPathNotGranted},
        {"relative.txt", "not a file path"},
        {up, "not a file path"},
        {dir_.string() + "/", "not a file path"},
    };
    for (const auto& c : cases) {
        Answer a = RUN(h, download_dirent_to, Json{{"repoId", "r1"}, {"path", "/a"}, {"targetPath", c.target}});
        EXPECT_EQ(a.code(), "localFileUnwritable") << c.target;
        EXPECT_THAT(a.detail(), HasSubstr(c.detail_part)) << c.target;
    }
    // Every check happens before any request and creates no file.
    EXPECT_EQ(h.server.request_count(), 0u);
    EXPECT_TRUE(names().empty());
}

TEST_F(Download, LinkReplyFailures) {
    FakeSeafile plain({.tls = false});
    plain.on("GET", "seafhttp/files/tok/a", FakeReply::text(200, "data"));
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;
    };
    // A missing or null download_url is unknownServerData, with the raw body as detail. An empty
    // one is insecureUrl with no detail. An http link, an upper-case HTTPS scheme or a leading
    // space is insecureUrl with only the origin as detail, so the scheme check is exact and
    // untrimmed. Error replies map by status and message.
    const Case cases[] = {
        {FakeReply::json(200, Json::object()), "unknownServerData", "{}"},
        {raw_json(200, R"({"download_url":null})"), "unknownServerData", R"({"download_url":null})"},
        {raw_json(200, R"({"download_url":""})"), "insecureUrl", ""},
        {FakeReply::json(200, {{"download_url", plain.url("seafhttp/files/tok/a")}}), "insecureUrl",
         "http://127.0.0.1:" + std::to_string(plain.port())},
        {raw_json(200, R"({"download_url":"HTTPS://example.invalid/seafhttp/files/tok/a"})"), "insecureUrl",
         "HTTPS://example.invalid"},
        {raw_json(200, R"({"download_url":" https://example.invalid/seafhttp/files/tok/a"})"), "insecureUrl",
         " https://example.invalid"},
        {FakeReply::error_msg(404, "File not found"), "pathNotFound", "File not found"},
        {FakeReply::error_msg(403, "Feature disabled"), "contentBrowsingDisabled", ""},
        {FakeReply::html(200), "responseNotJson", ""},
    };
    const std::string target = writable("t.bin");
    for (const auto& c : cases) {
        Harness h;
        h.server.on("GET", kDirent, c.reply);
        Answer a = RUN(h, download_dirent_to, Json{{"repoId", "r1"}, {"path", "/a"}, {"targetPath", target}});
        EXPECT_EQ(a.code(), c.code) << c.reply.body;
        EXPECT_EQ(a.detail(), c.detail) << c.reply.body;
        // Even the raw-body details must not contain the link token.
        EXPECT_THAT(a.detail(), Not(HasSubstr("tok")));
        // Only the link request is made: a refused link is never followed.
        EXPECT_EQ(h.server.request_count(), 1u);
    }
    EXPECT_EQ(plain.request_count(), 0u) << "an http:// link is never requested";
    EXPECT_TRUE(names().empty());
}

TEST_F(Download, FileServerFailuresLeaveTheTargetAndNoTemporaryFile) {
    struct Case {
        FakeReply reply;
        std::string code;
        std::string detail;
    };
    FakeReply cut = FakeReply::text(200, std::string(150000, 'n'), "application/octet-stream");
    // The server closes the connection after 60000 of the 150000 bytes, and this must surface as a
    // network error.
    cut.cut_after = 60000;
    // A JSON error message from the file link is trimmed, a 206 with an empty body reads "empty",
    // and a 201 JSON body is shown raw. All three are serverOperationFailed.
    const Case cases[] = {
        {FakeReply::json(404, {{"error", " File not found. "}}), "serverOperationFailed", "File not found."},
        {FakeReply::text(206, ""), "serverOperationFailed", "empty"},
        {FakeReply::json(201, {{"x", 1}}), "serverOperationFailed", R"({"x":1})"},
        {cut, "network", ""},
    };
    const std::string target = writable("keep.txt");
    std::ofstream(target) << "previous";
    for (const auto& c : cases) {
        Harness h;
        h.server.on("GET", kDirent, FakeReply::json(200, {{"download_url", h.server.url("seafhttp/files/tok9/k")}}));
        h.server.on("GET", "seafhttp/files/tok9/k", c.reply);
        Answer a = RUN(h, download_dirent_to, Json{{"repoId", "r1"}, {"path", "/k"}, {"targetPath", target}});
        EXPECT_EQ(a.code(), c.code) << c.reply.status;
        // The network row has no fixed detail, so only rows that give one are compared.
        if (!c.detail.empty()) {
            EXPECT_EQ(a.detail(), c.detail);
        }
        EXPECT_THAT(a.detail(), Not(HasSubstr("tok9"))) << "the link's token stays out of errors";
        // The previous content survives each failure, and the directory holds only the target.
        EXPECT_EQ(read(target), "previous");
        EXPECT_EQ(names(), std::vector<std::string>{"keep.txt"});
    }
}

TEST_F(Download, AStalledBodyTripsTheReadLimit) {
    // Built with false and then connected to a client whose transfer_read_limit is one second, so
    // a body that stops arriving is abandoned.
    Harness h(false);
    ClientOptions options = h.server.client_options();
    options.transfer_read_limit = std::chrono::seconds(1);
    h.connect(h.server.make_client("T", options));
    // A few bytes, then silence (libcurl averages the speed over a few seconds,
    // so a larger head start only delays the verdict).
    testing::StallingFileServer stalled(100000, 3);
    h.server.on("GET", kDirent, FakeReply::json(200, {{"download_url", stalled.url("seafhttp/files/stalltok/s")}}));
    const std::string target = writable("s.bin");

    const auto start = std::chrono::steady_clock::now();
    Answer a = RUN(h, download_dirent_to, Json{{"repoId", "r1"}, {"path", "/s"}, {"targetPath", target}});
    const auto took = std::chrono::steady_clock::now() - start;
    // This shows the failure came from the stalled file body and not from the link request.
    EXPECT_TRUE(stalled.requested());
    EXPECT_EQ(a.code(), "network");
    EXPECT_THAT(a.detail(), Not(HasSubstr("stalltok")));
    // Only a transfer that never gives up would exceed this bound.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(names().empty()) << "no target and no temporary file";
}

TEST_F(Download, ASymbolicLinkAtTheTargetIsReplacedNotWrittenThrough) {
    Harness h;
    h.server.on("GET", kDirent, FakeReply::json(200, {{"download_url", h.server.url("seafhttp/files/t/f")}}));
    h.server.on("GET", "seafhttp/files/t/f", FakeReply::text(200, "fresh"));
    const std::string target = writable("link.txt");
    // The link points at a file that does not exist yet, so writing through it would create
    // elsewhere.txt.
    fs::create_symlink(dir_ / "elsewhere.txt", target);
    Answer a = RUN(h, download_dirent_to, Json{{"repoId", "r1"}, {"path", "/f"}, {"targetPath", target}});
    EXPECT_EQ(a.json(), Json(nullptr));
    // The rename replaces the link itself; the file it pointed at is never created.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read(target), "fresh");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.txt"));
}

// The umask can only be read by setting it, so it is set to 0 and at once restored to the returned
// value.
mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST_F(Download, AReplacedFileKeepsItsPermissionBitsAndANewOneGetsTheDefault) {
    Harness h;
    h.server.on("GET", kDirent, FakeReply::json(200, {{"download_url", h.server.url("seafhttp/files/t/f")}}));
    h.server.on("GET", "seafhttp/files/t/f", FakeReply::text(200, "fresh"));
    // The modes include group, other and execute bits, so keeping them means copying the old mode
    // rather than applying a default. writable grants the same path again on each pass.
    for (const mode_t old_mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0750}}) {
        const std::string target = writable("private.txt");
        std::ofstream(target) << "old";
        ASSERT_EQ(::chmod(target.c_str(), old_mode), 0);
        Answer a = RUN(h, download_dirent_to, Json{{"repoId", "r1"}, {"path", "/f"}, {"targetPath", target}});
        EXPECT_EQ(a.json(), Json(nullptr));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // Masking with 07777 drops the file-type bits from st_mode and keeps the permission,
        // setuid, setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, old_mode) << std::oct << old_mode;
        EXPECT_EQ(read(target), "fresh");
    }
    const std::string fresh = writable("new.txt");
    Answer a = RUN(h, download_dirent_to, Json{{"repoId", "r1"}, {"path", "/f"}, {"targetPath", fresh}});
    EXPECT_EQ(a.json(), Json(nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // A new target gets 0666 minus the umask, so with a umask of 022 it is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~current_umask());
    EXPECT_EQ(names(), (std::vector<std::string>{"new.txt", "private.txt"}));
}

// A directory at the target refuses the replacement as localFileUnwritable. The directory stays
// empty and no temporary file remains beside it, even with a 1 MiB body.
TEST_F(Download, ADirectoryAtTheTargetLeavesNoTemporaryFile) {
    Harness h;
    h.server.on("GET", kDirent, FakeReply::json(200, {{"download_url", h.server.url("seafhttp/files/t/f")}}));
    h.server.on("GET", "seafhttp/files/t/f", FakeReply::text(200, std::string(1 << 20, 'd'), "application/octet-stream"));
    const std::string target = writable("folder");
    fs::create_directory(target);
    Answer a = RUN(h, download_dirent_to, Json{{"repoId", "r1"}, {"path", "/f"}, {"targetPath", target}});
    EXPECT_EQ(a.code(), "localFileUnwritable");
    EXPECT_EQ(names(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(target));
}

// link_origin keeps only the scheme, host and port. It drops user info, path and query, so the
// token never shows, and a relative or empty link gives the empty string.
TEST(LinkOrigin, OnlySchemeAndHostOfAFileLinkAreShown) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://files.example.org/seafhttp/files/TOKEN/a.txt", "https://files.example.org"},
        {"https://user:pw@files.example.org:8443/seafhttp/upload-api/TOKEN?x=1", "https://files.example.org:8443"},
        {"http://127.0.0.1:8000/seafhttp/files/TOKEN/", "http://127.0.0.1:8000"},
        {"/seafhttp/upload-api/TOKEN", ""},
        {"", ""},
        {"https://h?TOKEN", "https://h"},
    };
    for (const auto& [link, shown] : cases) EXPECT_EQ(link_origin(link), shown) << link;
}

// ---------------------------------------------------------------- system library and uploads

using Upload = Files;

// The description may be absent and then becomes "", but a null description or a missing name is
// unexpectedResponse. A 403 is contentBrowsingDisabled only with the message "Feature disabled.";
// any other 403 gives adminRightsRevoked.
TEST_F(Upload, SystemLibraryRecord) {
    struct Case {
        FakeReply reply;
        // Holds the expected dump on success and the expected error code otherwise. The loop tells
        // them apart by whether a value came back.
        std::string result;  // or the code
    };
    const Case cases[] = {
        {raw_json(200, R"({"id":"s1","name":"My Library Template","description":"d"})"),
         R"({"id":"s1","name":"My Library Template","description":"d"})"},
        {raw_json(200, R"({"name":"T","id":"s1"})"), R"({"id":"s1","name":"T","description":""})"},
        {raw_json(200, R"({"id":"s1","name":"T","description":null})"), "unexpectedResponse"},
        {raw_json(200, R"({"id":"s1"})"), "unexpectedResponse"},
        {FakeReply::error_msg(500, "Internal Server Error"), "serverOperationFailed"},
        {FakeReply::error_msg(403, "Feature disabled."), "contentBrowsingDisabled"},
        {FakeReply::error_msg(403, "no"), "adminRightsRevoked"},
        {FakeReply::error_msg(404, "Library not found."), "pathNotFound"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("GET", kSystem, c.reply);
        Answer a = RUN(h, system_library, Json::object());
        EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/system-library/");
        if (a.value) {
            EXPECT_EQ(a.value->dump(), c.result);
        } else {
            EXPECT_EQ(a.code(), c.result) << c.reply.body;
        }
    }
}

// The parentDir "/ sub" is form-encoded as %2F+sub in the link query but sent verbatim in the
// parent_dir part. The reply's first record is returned and the second is dropped.
TEST_F(Upload, PostsTheFileToTheLinkWithItsLengthAndNoToken) {
    Harness h;
    h.server.on("GET", kUploadLink, FakeReply::json(200, {{"upload_link", h.server.url("seafhttp/upload-api/uptok")}}));
    h.server.on("POST", "seafhttp/upload-api/uptok",
                raw_json(200, R"([{"name":"we\"ird\\name.txt","size":13},{"name":"other","size":1}])"));
    const std::string local = readable("we\"ird\\name.txt", "file content\n");

    Answer a = RUN(h, upload_to_system_library, Json{{"localPath", local}, {"parentDir", "/ sub"}});
    EXPECT_EQ(a.json().dump(), R"({"name":"we\"ird\\name.txt","size":13})");
    auto log = h.server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/api/v2.1/admin/system-library/upload-link/?path=%2F+sub");
    const auto& post = log[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/seafhttp/upload-api/uptok");
    EXPECT_FALSE(post.has_header("Authorization"));
    EXPECT_EQ(post.header("Accept"), "application/json");
    // A Content-Length equal to the body size and no Transfer-Encoding show the body is sent with
    // its length known, not chunked.
    EXPECT_EQ(post.header("Content-Length"), std::to_string(post.body.size()));
    EXPECT_FALSE(post.has_header("Transfer-Encoding"));
    // Backslash and double quote escaped with a backslash in the part header.
    EXPECT_THAT(post.body, HasSubstr(R"(filename="we\"ird\\name.txt")"));
    // The parent_dir part comes before the file part in the multipart body.
    ASSERT_EQ(post.parts.size(), 2u);
    EXPECT_EQ(post.parts[0].name, "parent_dir");
    EXPECT_EQ(post.parts[0].content, "/ sub");
    EXPECT_EQ(post.parts[1].name, "file");
    EXPECT_EQ(post.parts[1].content, "file content\n");
}

// Each row fails as localFileUnreadable with no request made. The rows cover a missing or
// write-only grant, a FIFO or folder, and a name with a control character, whose detail quotes the
// path with the newline written as \n. They also cover the granted root "/", whose detail is the
// quoted path, and a file that does not exist, which reports the OS error text.
TEST_F(Upload, LocalSourcesThatAreRefused) {
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    path_grants().grant(fifo, GrantUse::Read);
    const std::string folder = (dir_ / "folder").string();
    fs::create_directory(folder);
    path_grants().grant(folder, GrantUse::Read);
    const std::string control = readable("a\nb.txt", "x");
    const std::string missing = (dir_ / "missing.txt").string();
    path_grants().grant(missing, GrantUse::Read);
    const std::string ungranted = (dir_ / "free.txt").string();
    std::ofstream(ungranted) << "x";
    const std::string write_only = (dir_ / "w.txt").string();
    std::ofstream(write_only) << "x";
    path_grants().grant(write_only, GrantUse::Write);
    // Root is granted for reading so that its row gets past the grant check.
    path_grants().grant("/", GrantUse::Read);

    struct Case {
        std::string path;
        std::string detail;
    };
    // The local file is named and opened before the server is asked for a link.
    const Case cases[] = {
        {ungranted, kPathNotGranted},
        {write_only, kPathNotGranted},
        {fifo, "not a regular file"},
        {folder, "not a regular file"},
        {control, "\"" + (dir_ / "a\\nb.txt").string() + "\""},
        {"/", "\"/\""},
        {missing, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.on("GET", kUploadLink, FakeReply::json(200, {{"upload_link", h.server.url("seafhttp/upload-api/t")}}));
        h.server.on("POST", "seafhttp/upload-api/t", raw_json(200, R"([{"name":"x","size":1}])"));
        Answer a = RUN(h, upload_to_system_library, Json{{"localPath", c.path}, {"parentDir", "/"}});
        EXPECT_EQ(a.code(), "localFileUnreadable") << c.path;
        EXPECT_EQ(a.detail(), c.detail) << c.path;
        EXPECT_EQ(h.server.request_count(), 0u) << c.path;
    }
}

TEST_F(Upload, LinkAndPostFailures) {
    FakeSeafile plain({.tls = false});
    struct Case {
        FakeReply link;
        FakeReply post;
        std::string code;
        std::string detail;
    };
    // An http link gives insecureUrl with only its origin, and a relative link gives insecureUrl
    // with no detail. A missing upload_link reports the parser's message with line and column, and
    // error replies map by status. On the post, a non-200 reply is uploadFailed with a trimmed
    // message or the raw body, and an empty array is unknownServerData. A negative or fractional
    // size, an object instead of an array, or HTML is refused.
    const Case cases[] = {
        {FakeReply::json(200, {{"upload_link", plain.url("seafhttp/upload-api/plaintok")}}), FakeReply::status_only(200),
         "insecureUrl", "http://127.0.0.1:" + std::to_string(plain.port())},
        {raw_json(200, R"({"upload_link":"/seafhttp/upload-api/reltok"})"), FakeReply::status_only(200), "insecureUrl", ""},
        {FakeReply::json(200, Json::object()), FakeReply::status_only(200), "unexpectedResponse",
         "missing field `upload_link` at line 1 column 2"},
        {FakeReply::error_msg(500, "oops"), FakeReply::status_only(200), "serverOperationFailed", "oops"},
        {FakeReply::error_msg(404, "Folder /x not found."), FakeReply::status_only(200), "pathNotFound",
         "Folder /x not found."},
        {{}, FakeReply::json(201, Json::array({{{"name", "a"}, {"size", 1}}})), "uploadFailed", R"([{"name":"a","size":1}])"},
        {{}, FakeReply::json(403, {{"error", " Permission denied. "}}), "uploadFailed", "Permission denied."},
        {{}, raw_json(200, "[]"), "unknownServerData", "[]"},
        {{}, raw_json(200, R"([{"name":"a","size":-1}])"), "unexpectedResponse", ""},
        {{}, raw_json(200, R"([{"name":"a","size":1.5}])"), "unexpectedResponse", ""},
        {{}, raw_json(200, R"({"name":"a","size":1})"), "unexpectedResponse", ""},
        {{}, FakeReply::html(200), "responseNotJson", ""},
    };
    const std::string local = readable("f.txt", "abc");
    for (const auto& c : cases) {
        Harness h;
        // Rows whose link reply has an empty body and status 200 get a valid https link on this
        // harness's own server, so they test only the POST reply.
        FakeReply link = c.link.body.empty() && c.link.status == 200
                             ? FakeReply::json(200, {{"upload_link", h.server.url("seafhttp/upload-api/secret")}})
                             : c.link;
        h.server.on("GET", kUploadLink, link);
        h.server.on("POST", "seafhttp/upload-api/secret", c.post);
        Answer a = RUN(h, upload_to_system_library, Json{{"localPath", local}, {"parentDir", "/"}});
        EXPECT_EQ(a.code(), c.code) << c.link.body << " / " << c.post.body;
        if (!c.detail.empty()) {
            EXPECT_EQ(a.detail(), c.detail) << c.post.body;
        }
        EXPECT_THAT(a.detail(), Not(HasSubstr("tok")));
        EXPECT_THAT(a.detail(), Not(HasSubstr("secret")));
    }
    EXPECT_EQ(plain.request_count(), 0u);
}

// Resident memory of this process in KiB.
long resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    // Returns -1 when the line is missing.
    return -1;
}

TEST_F(Upload, ALargeSparseFileStreamsInBoundedMemory) {
    const std::uint64_t size = 256ull << 20;
    const std::string local = (dir_ / "big.bin").string();
    {
        int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate gives the file its 256 MiB length without writing its contents.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    path_grants().grant(local, GrantUse::Read);
    testing::CountingUploadServer link_server("big.bin");
    Harness h;
    h.server.on("GET", kUploadLink, FakeReply::json(200, {{"upload_link", link_server.url("seafhttp/upload-api/big")}}));

    const long before = resident_kib();
    std::atomic<long> peak{before};
    std::atomic<bool> done{false};
    // Polls resident memory every 5 ms during the upload. Only this thread writes peak, so its
    // separate load and store meet no other writer.
    std::thread sampler([&] {
        while (!done.load()) {
            peak.store(std::max(peak.load(), resident_kib()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Answer a = RUN(h, upload_to_system_library, Json{{"localPath", local}, {"parentDir", "/"}});
    done.store(true);
    sampler.join();

    ASSERT_FALSE(a.error) << a.code() << " " << a.detail();
    EXPECT_EQ(a.json()["name"], "big.bin");
    // The counted body is larger than the file because the multipart framing surrounds it, and the
    // size reported back must equal that count.
    EXPECT_GT(link_server.body_bytes(), size);
    EXPECT_EQ(a.json()["size"], link_server.body_bytes());
    // A Content-Length header matching the counted bytes shows the length was known before
    // streaming began.
    EXPECT_THAT(link_server.head(), HasSubstr("Content-Length: " + std::to_string(link_server.body_bytes())));
    // Growth must stay under 32 MiB, one eighth of the file, so the file cannot have been held in
    // memory whole.
    EXPECT_LT(peak.load() - before, 32L * 1024) << "KiB of growth while uploading " << size << " bytes";
}

}  // namespace
}  // namespace palvoria
