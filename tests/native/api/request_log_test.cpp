// Link tokens never reach a log line or an error text of the request layer,
// with the log at its most verbose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/client.h"
#include "api/url.h"
#include "core/log.h"
#include "core/uuid.h"
#include "support/fake_seafile.h"

namespace palvoria {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::FakeReply;
using testing::FakeSeafile;
using testing::Gate;

// Every record of this test process at trace level, from the first use on.
const std::string& trace_log() {
    // A function-local static, so the log is installed once per process, on first call, whichever
    // test calls it first. A random UUID in the file name keeps concurrent runs from sharing a
    // file.
    static const std::string path = [] {
        std::string p = std::filesystem::temp_directory_path() / ("palvoria-trace-" + Uuid::random_v4().to_string());
        std::FILE* f = std::fopen(p.c_str(), "w");
        // Installs a trace-level filter that writes to the opened file's descriptor, so every
        // later log record in the process lands in that file.
        install_log(LogFilter::from_env_value("trace"), false, fileno(f));
        return p;
    }();
    return path;
}

// Reads the whole trace file as it stands, so records written up to that point are included.
std::string trace_text() {
    std::ifstream in(trace_log());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the segment after share-links/, upload-links/, seafhttp/files/ or seafhttp/upload-api/ is
// replaced, with or without admin/ and under a path prefix. A listing with only a query, other
// routes and the empty string come back unchanged, and an encoded token is replaced as a whole.
TEST(RedactLinkTokens, TheTokenSegmentOfEveryLinkRoute) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/api/v2.1/admin/share-links/f1e2d3/", "https://h/api/v2.1/admin/share-links/<redacted>/"},
        {"https://h/sub/api/v2.1/admin/upload-links/u9/", "https://h/sub/api/v2.1/admin/upload-links/<redacted>/"},
        {"https://h/api/v2.1/share-links/abc", "https://h/api/v2.1/share-links/<redacted>"},
        {"https://h/api/v2.1/admin/share-links/?page=1&per_page=25", "https://h/api/v2.1/admin/share-links/?page=1&per_page=25"},
        {"https://h/api/v2.1/admin/share-links/t%2Fx/", "https://h/api/v2.1/admin/share-links/<redacted>/"},
        {"https://h/seafhttp/files/tok/a.txt", "https://h/seafhttp/files/<redacted>/a.txt"},
        {"https://h/seafhttp/upload-api/tok?ret-json=1", "https://h/seafhttp/upload-api/<redacted>?ret-json=1"},
        {"https://h/api/v2.1/admin/libraries/r1/dirents/?parent_dir=%2F", "https://h/api/v2.1/admin/libraries/r1/dirents/?parent_dir=%2F"},
        {"https://h/api/v2.1/admin/users/a%40x.org/", "https://h/api/v2.1/admin/users/a%40x.org/"},
        {"api/v2.1/admin/share-links/tok/", "api/v2.1/admin/share-links/<redacted>/"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(redact_link_tokens(url), shown) << url;
}

TEST(RequestLog, LinkRoutesAreLoggedWithoutTheirTokensAtTraceLevel) {
    // Called first so that trace logging is in place before the client makes any request.
    trace_log();
    ASSERT_TRUE(log_enabled(LogLevel::Trace, "palvoria_admin_lib::api::client"));
    FakeSeafile f;
    f.on("GET", "api/v2.1/admin/share-links/SHARETOKEN1/", FakeReply::json(200, {{"token", "SHARETOKEN1"}}));
    f.on("DELETE", "api/v2.1/admin/upload-links/UPLOADTOKEN2/", FakeReply::json(200, {{"success", true}}));
    f.on("GET", "seafhttp/files/FILETOKEN3/a.txt", FakeReply::text(200, "content"));
    // The gate holds back the reply to the SLOWTOKEN4 delete. With the 300 ms api_timeout, that
    // request fails, and its error text must show the redacted address.
    auto gate = std::make_shared<Gate>();
    FakeReply held = FakeReply::json(200, Json::object());
    held.hold = gate;
    f.on("DELETE", "api/v2.1/admin/share-links/SLOWTOKEN4/", held);

    ClientOptions options = f.client_options();
    options.api_timeout = std::chrono::milliseconds(300);
    auto client = f.make_client("T", options);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(api_get(*client, "api/v2.1/admin/share-links/SHARETOKEN1/").ok());
    ASSERT_TRUE(api_delete(*client, "api/v2.1/admin/upload-links/UPLOADTOKEN2/").ok());
    const auto target = std::filesystem::temp_directory_path() / ("palvoria-dl-" + Uuid::random_v4().to_string());
    ASSERT_TRUE(api_download_to_file(*client, f.url("seafhttp/files/FILETOKEN3/a.txt"), target).ok());
    std::filesystem::remove(target);
    auto slow = api_delete(*client, "api/v2.1/admin/share-links/SLOWTOKEN4/");
    // Opened after the timeout to release the held reply, so the fake server is not left waiting.
    gate->open();
    ASSERT_FALSE(slow.ok());

    const std::string error = error_detail(slow.error()).value_or("");
    EXPECT_THAT(error, HasSubstr("/api/v2.1/admin/share-links/<redacted>/"));
    EXPECT_THAT(error, Not(HasSubstr("SLOWTOKEN4")));

    const std::string log = trace_text();
    EXPECT_THAT(log, HasSubstr("share-links/<redacted>/"));
    EXPECT_THAT(log, HasSubstr("upload-links/<redacted>/"));
    for (const char* token : {"SHARETOKEN1", "UPLOADTOKEN2", "FILETOKEN3", "SLOWTOKEN4"})
        EXPECT_THAT(log, Not(HasSubstr(token))) << token;
    // The timed-out delete still reached the server, so all four requests are counted.
    EXPECT_EQ(f.request_count(), 4u);
}

}  // namespace
}  // namespace palvoria
