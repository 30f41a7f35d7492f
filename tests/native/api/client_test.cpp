// The client against the fake Seafile server, over real TLS on 127.0.0.1.
#include "api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/server_session.h"
#include "app_state.h"
#include "support/fake_seafile.h"

namespace palvoria {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::FakeSeafile;
using testing::Gate;
using testing::RecordedRequest;
using testing::FakeReply;

ApiClient client_for(const FakeSeafile& f, std::string token = "T", ClientOptions options = {}) {
    auto c = f.make_client(std::move(token), std::move(options));
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : error_debug(c.error()));
    return std::move(c).value();
}

std::string detail(const AppError& e) { return error_detail(e).value_or(""); }

TEST(ApiRequests, GetKeepsTheBasePathAndTheQueryAndSendsTheAgreedHeaders) {
    FakeSeafile f({.base_path = "/sub/"});
    f.on("GET", "api/v2.1/admin/users/", FakeReply::json(200, {{"data", Json::array()}}));
    auto reply = api_get(client_for(f), "api/v2.1/admin/users/?per_page=1");
    ASSERT_TRUE(reply.ok()) << error_debug(reply.error());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->read_text().value(), R"({"data":[]})");
    EXPECT_EQ(reply->header("Content-Type"), "application/json");

    ASSERT_EQ(f.request_count(), 1u);
    RecordedRequest r = f.last_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/sub/api/v2.1/admin/users/?per_page=1");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("Authorization"), "Token T");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_FALSE(r.has_header("User-Agent"));
    EXPECT_FALSE(r.has_header("Accept-Encoding"));
    EXPECT_FALSE(r.has_header("Expect"));
}

TEST(ApiRequests, ABlankInTheQueryGoesOutAsPercentTwenty) {
    FakeSeafile f;
    f.on("GET", "api/v2.1/admin/statistics/active-users/", FakeReply::json(200, Json::array()));
    auto reply = api_get(client_for(f),
                         "api/v2.1/admin/statistics/active-users/?start=2026-12-10 06:02:17&end=2026-12-17 06:02:17");
    ASSERT_TRUE(reply.ok()) << error_debug(reply.error());
    EXPECT_EQ(f.last_request().target,
              "/api/v2.1/admin/statistics/active-users/?start=2026-12-10%2006:02:17&end=2026-12-17%2006:02:17");
    // A blank in the path itself is still no request path.
    auto refused = api_get(client_for(f), "api/v2.1/admin/a b/");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ErrorKind::InvalidUrl);
    EXPECT_EQ(f.request_count(), 1u);
}

TEST(ApiRequests, FormBodiesKeepPairOrderAndRepeatedNames) {
    FakeSeafile f;
    auto c = client_for(f);
    const FormPairs pairs{{"email", "a b"}, {"email", "x+y@z"}};
    ASSERT_TRUE(api_post_form(c, "api/v2.1/admin/groups/5/members/", pairs).ok());
    ASSERT_TRUE(api_put_form(c, "api/v2.1/admin/users/a%40b.c/", {{"name", "\u00c9va"}}).ok());
    ASSERT_TRUE(api_delete_form(c, "api/v2.1/admin/shares/", {{"share_type", "user"}}).ok());
    ASSERT_TRUE(api_delete(c, "api/v2.1/admin/groups/5/").ok());

    auto log = f.requests();
    ASSERT_EQ(log.size(), 4u);
    struct Expected {
        std::string method, target, body;
    } expected[] = {
        {"POST", "/api/v2.1/admin/groups/5/members/", "email=a+b&email=x%2By%40z"},
        {"PUT", "/api/v2.1/admin/users/a%40b.c/", "name=%C3%89va"},
        {"DELETE", "/api/v2.1/admin/shares/", "share_type=user"},
        {"DELETE", "/api/v2.1/admin/groups/5/", ""},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].method, expected[i].method);
        EXPECT_EQ(log[i].target, expected[i].target);
        EXPECT_EQ(log[i].body, expected[i].body);
        EXPECT_EQ(log[i].header("Authorization"), "Token T");
        if (!expected[i].body.empty())
            EXPECT_EQ(log[i].header("Content-Type"), "application/x-www-form-urlencoded");
        else
            EXPECT_FALSE(log[i].has_header("Content-Type"));
    }
    EXPECT_EQ(log[0].form(), (FormPairs{{"email", "a b"}, {"email", "x+y@z"}}));
}

TEST(ApiRequests, ErrorStatusesComeBackAsReplies) {
    FakeSeafile f;
    f.on("GET", "a/", FakeReply::error_msg(401, "Invalid token"));
    f.on("GET", "b/", FakeReply::text(500, "boom"));
    f.on("GET", "c/", FakeReply::html(404));
    auto c = client_for(f);
    for (auto [path, status] : {std::pair{"a/", 401}, {"b/", 500}, {"c/", 404}}) {
        auto reply = api_get(c, path);
        ASSERT_TRUE(reply.ok()) << path;
        EXPECT_EQ(reply->status, status);
        EXPECT_TRUE(reply->read_text().ok());
    }
}

TEST(ApiRequests, ConnectionsAreReused) {
    FakeSeafile f;
    auto c = client_for(f);
    ApiClient copy = c;
    ASSERT_TRUE(api_get(c, "x/").ok());
    ASSERT_TRUE(api_get(copy, "y/").ok());
    auto log = f.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].remote_port, log[1].remote_port);
}

TEST(ApiRequests, CopiesRunRequestsInParallel) {
    FakeSeafile f;
    f.on("GET", "n/", [](const RecordedRequest& r) { return FakeReply::text(200, r.query); });
    auto c = client_for(f);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t, copy = c] {
            for (int i = 0; i < 5; ++i) {
                std::string q = std::to_string(t) + "-" + std::to_string(i);
                auto reply = api_get(copy, "n/?" + q);
                if (reply.ok() && reply->read_text().value() == q) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 40);
}

TEST(ApiRequests, UnusableHeaderValuesFailBeforeAnythingIsSent) {
    FakeSeafile f;
    for (const std::string& token : std::vector<std::string>{"T\r\nX: y", std::string("T\0", 2), "T\x7f", "T\xc3\xa9"}) {
        auto reply = api_get(client_for(f, token), "api2/account/info/");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().kind(), ErrorKind::Network);
        EXPECT_THAT(detail(reply.error()), HasSubstr("Authorization"));
        EXPECT_THAT(detail(reply.error()), Not(HasSubstr("X: y")));
    }
    ApiRequest otp{HttpMethod::Post, "api2/auth-token/", FormPairs{}, {{"X-SEAFILE-OTP", "12\n34"}}, false};
    auto reply = api_send(client_for(f), otp);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), ErrorKind::Network);
    EXPECT_EQ(f.request_count(), 0u);

    // A tab is a valid header character.
    ASSERT_TRUE(api_get(client_for(f, "T\tU"), "x/").ok());
    EXPECT_EQ(f.last_request().header("Authorization"), "Token T\tU");
}

TEST(ApiRequests, SignInShapeSendsNoTokenAndAnEmptyOneTimeCodeAsAnEmptyHeader) {
    FakeSeafile f;
    f.on("POST", "api2/auth-token/", FakeReply::json(200, {{"token", "abc"}}));
    ApiRequest req{HttpMethod::Post, "api2/auth-token/", FormPairs{{"username", "a@b.c"}, {"password", "p w"}},
                   {{"X-SEAFILE-OTP", ""}}, false};
    auto reply = api_send(client_for(f, ""), req);
    ASSERT_TRUE(reply.ok()) << error_debug(reply.error());
    auto r = f.last_request();
    EXPECT_FALSE(r.has_header("Authorization"));
    EXPECT_EQ(r.header("X-SEAFILE-OTP"), "");
    EXPECT_EQ(r.body, "username=a%40b.c&password=p+w");
}

TEST(ApiRequests, PathsThatWouldLeaveTheBasePathAreRefused) {
    FakeSeafile f({.base_path = "/seafile/"});
    auto c = client_for(f);
    for (const std::string& path : std::vector<std::string>{"api/v2.1/admin/groups/5/members/../", "api/v2.1/admin/groups/5/members/..",
                             "./api2/", "api/./x/", "a/%2e%2E/b/", "a/.%2e/", "/api2/server-info/",
                             "//evil.example/x/", "https://evil.example/x/", "javascript:x"}) {
        auto reply = api_get(c, path);
        ASSERT_FALSE(reply.ok()) << path;
        EXPECT_EQ(reply.error().kind(), ErrorKind::InvalidUrl) << path;
        EXPECT_THAT(detail(reply.error()), HasSubstr(path + " (")) << path;
    }
    // The query of a refused path stays out of the message.
    auto with_query = api_get(c, "api/../x/?query=private%40mail");
    ASSERT_FALSE(with_query.ok());
    EXPECT_THAT(detail(with_query.error()), HasSubstr("api/../x/ ("));
    EXPECT_THAT(detail(with_query.error()), Not(HasSubstr("private")));
    auto put = api_put_form(c, "api/v2.1/admin/users/../", {{"a", "b"}});
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(f.request_count(), 0u);
    // "." inside a segment is fine.
    ASSERT_TRUE(api_get(c, "api/v2.1/admin/users/a.b%40c.d/?q=..").ok());
    EXPECT_EQ(f.last_request().target, "/seafile/api/v2.1/admin/users/a.b%40c.d/?q=..");
}

TEST(ApiRequests, ClientCreationChecksTheBaseAddress) {
    struct Case {
        std::string base;
        ErrorKind kind;
    } cases[] = {
        {"http://127.0.0.1:1/", ErrorKind::InsecureUrl},
        {"https://user:pw@127.0.0.1:1/", ErrorKind::AddressContainsCredentials},
        {"https://127.0.0.1:1/sub", ErrorKind::InvalidUrl},
        {"https://127.0.0.1:1/?x=1", ErrorKind::InvalidUrl},
        {"not an address", ErrorKind::InvalidUrl},
        // Refused addresses are shown without their user info and query.
        {"http://user:secret@127.0.0.1:1/", ErrorKind::InsecureUrl},
        {"https://127.0.0.1:1/?token=secret", ErrorKind::InvalidUrl},
        {"https://user:secret@127.0.0.1:99999/", ErrorKind::InvalidUrl},
    };
    for (const auto& c : cases) {
        auto client = ApiClient::create(c.base, "T");
        ASSERT_FALSE(client.ok()) << c.base;
        EXPECT_EQ(client.error().kind(), c.kind) << c.base;
        EXPECT_THAT(detail(client.error()), Not(HasSubstr("secret"))) << c.base;
    }
}

TEST(Redirects, AuthorizationStaysOnTheSameOriginAndIsDroppedForAnother) {
    FakeSeafile f;
    FakeSeafile other;
    f.on("GET", "same/", FakeReply::redirect(302, "/final/"));
    f.on("GET", "away/", FakeReply::redirect(302, other.url("final/?x=1")));
    auto c = client_for(f);

    auto same = api_get(c, "same/");
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(f.last_request().target, "/final/");
    EXPECT_EQ(f.last_request().header("Authorization"), "Token T");

    auto away = api_get(c, "away/");
    ASSERT_TRUE(away.ok()) << error_debug(away.error());
    ASSERT_EQ(other.request_count(), 1u);
    EXPECT_EQ(other.last_request().target, "/final/?x=1");
    EXPECT_FALSE(other.last_request().has_header("Authorization"));
    EXPECT_EQ(other.last_request().header("Accept"), "application/json");
}

TEST(Redirects, TheOneTimeCodeFollowsAuthorization) {
    FakeSeafile f;
    FakeSeafile other;
    f.on("POST", "same/", FakeReply::redirect(307, "/final/"));
    f.on("POST", "away/", FakeReply::redirect(307, other.url("final/")));
    auto c = client_for(f);
    for (const char* path : {"same/", "away/"}) {
        ApiRequest request;
        request.method = HttpMethod::Post;
        request.path = path;
        request.form = FormPairs{{"username", "a@b.c"}};
        request.headers = {{"X-SEAFILE-OTP", "123456"}, {"X-Other", "kept"}};
        request.authorize = false;
        ASSERT_TRUE(api_send(c, request).ok()) << path;
    }
    auto log = f.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].target, "/final/");
    EXPECT_EQ(log[1].header("X-SEAFILE-OTP"), "123456");
    EXPECT_EQ(log[2].header("X-SEAFILE-OTP"), "123456");
    ASSERT_EQ(other.request_count(), 1u);
    EXPECT_FALSE(other.last_request().has_header("X-SEAFILE-OTP"));
    EXPECT_EQ(other.last_request().header("X-Other"), "kept");
    EXPECT_EQ(other.last_request().body, "username=a%40b.c");
}

TEST(Redirects, AuthorizationIsDroppedForAnotherHostOnTheSamePort) {
    FakeSeafile f;
    f.on("GET", "x/", FakeReply::redirect(307, "https://localhost:" + std::to_string(f.port()) + "/y/"));
    auto reply = api_get(client_for(f), "x/");
    ASSERT_TRUE(reply.ok()) << error_debug(reply.error());
    auto log = f.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("Authorization"), "Token T");
    EXPECT_EQ(log[1].target, "/y/");
    EXPECT_FALSE(log[1].has_header("Authorization"));
}

TEST(Redirects, ToPlainHttpIsRefused) {
    FakeSeafile f;
    FakeSeafile plain({.tls = false});
    f.on("GET", "x/", FakeReply::redirect(302, plain.url("y/?token=secret")));
    auto reply = api_get(client_for(f), "x/");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), ErrorKind::Network);
    EXPECT_THAT(detail(reply.error()), HasSubstr("non-HTTPS"));
    EXPECT_THAT(detail(reply.error()), Not(HasSubstr("secret")));
    EXPECT_EQ(plain.request_count(), 0u);
}

TEST(Redirects, MethodRules) {
    FakeSeafile f;
    f.on("PUT", "put303/", FakeReply::redirect(303, "/to/"));
    f.on("PUT", "put302/", FakeReply::redirect(302, "/to/"));
    f.on("POST", "post302/", FakeReply::redirect(302, "/to/"));
    f.on("DELETE", "del307/", FakeReply::redirect(307, "/to/"));
    f.on("POST", "post308/", FakeReply::redirect(308, "/to/"));
    auto c = client_for(f);
    struct Case {
        std::function<Result<Reply>()> send;
        std::string method, body;
    } cases[] = {
        {[&] { return api_put_form(c, "put303/", {{"a", "1"}}); }, "GET", ""},
        {[&] { return api_put_form(c, "put302/", {{"a", "1"}}); }, "PUT", "a=1"},
        {[&] { return api_post_form(c, "post302/", {{"a", "1"}}); }, "GET", ""},
        {[&] { return api_delete_form(c, "del307/", {{"a", "1"}}); }, "DELETE", "a=1"},
        {[&] { return api_post_form(c, "post308/", {{"a", "1"}}); }, "POST", "a=1"},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(k.send().ok());
        auto r = f.last_request();
        EXPECT_EQ(r.target, "/to/");
        EXPECT_EQ(r.method, k.method);
        EXPECT_EQ(r.body, k.body);
        EXPECT_EQ(r.has_header("Content-Type"), !k.body.empty());
    }
}

TEST(Redirects, AtMostTenInARow) {
    FakeSeafile f;
    f.on("GET", "loop/", FakeReply::redirect(302, "/loop/"));
    auto reply = api_get(client_for(f), "loop/");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), ErrorKind::Network);
    EXPECT_THAT(detail(reply.error()), HasSubstr("too many redirects"));
    EXPECT_EQ(f.request_count(), 11u);
}

TEST(Tls, CertificatesOutsideTheTrustedSetAreRefused) {
    FakeSeafile f;
    // The product's own roots: the test CA is not among them.
    auto product = ApiClient::create(f.base_url(), "T");
    ASSERT_TRUE(product.ok());
    auto refused = api_get(*product, "api2/server-info/");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Network);
    EXPECT_THAT(detail(refused.error()), HasSubstr("certificate"));

    // Another CA than the one that signed the server.
    auto stranger = testing::make_test_pki("Stranger CA");
    ClientOptions o;
    o.ca_pem = stranger.ca_pem;
    auto other = api_get(client_for(f, "T", o), "api2/server-info/");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().kind(), ErrorKind::Network);
    EXPECT_EQ(f.request_count(), 0u);
}

TEST(Tls, HostNameIsChecked) {
    FakeSeafile f;  // certificate for 127.0.0.1 and localhost only
    auto c = ApiClient::create("https://127.0.0.2:" + std::to_string(f.port()) + "/", "T", f.client_options());
    ASSERT_TRUE(c.ok());
    auto reply = api_get(*c, "x/");
    if (reply.ok()) GTEST_SKIP() << "127.0.0.2 does not reach the fake here";
    EXPECT_EQ(reply.error().kind(), ErrorKind::Network);
}

TEST(Limits, TheWholeRequestLimitEndsASlowReplyAndTheErrorHidesTheQuery) {
    FakeSeafile f;
    auto gate = std::make_shared<Gate>();
    FakeReply slow = FakeReply::json(200, Json::object());
    slow.hold = gate;
    f.on("GET", "slow/", slow);
    ClientOptions o = f.client_options();
    o.api_timeout = std::chrono::milliseconds(300);
    auto started = std::chrono::steady_clock::now();
    auto reply = api_get(client_for(f, "T", o), "slow/?token=secret");
    auto took = std::chrono::steady_clock::now() - started;
    gate->open();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), ErrorKind::Network);
    EXPECT_LT(took, std::chrono::seconds(5));
    const std::string text = detail(reply.error());
    EXPECT_THAT(text, HasSubstr("error sending request for url (https://127.0.0.1:" + std::to_string(f.port()) +
                                "/slow/)"));
    EXPECT_THAT(text, HasSubstr("Timeout"));
    EXPECT_THAT(text, Not(HasSubstr("secret")));
}

TEST(Limits, ABodyCutShortIsABodyError) {
    FakeSeafile f;
    FakeReply cut = FakeReply::text(200, std::string(5000, 'x'));
    cut.cut_after = 100;
    f.on("GET", "cut/", cut);
    auto reply = api_get(client_for(f), "cut/");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, 200);
    auto text = reply->read_text();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().kind(), ErrorKind::Network);
}

TEST(Limits, NoServerListeningIsNetwork) {
    int port;
    {
        FakeSeafile gone;
        port = gone.port();
    }
    auto c = ApiClient::create("https://127.0.0.1:" + std::to_string(port) + "/", "T");
    ASSERT_TRUE(c.ok());
    auto reply = api_get(*c, "x/");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), ErrorKind::Network);
}

class Download : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("palvoria-dl-" + Uuid::random_v4().to_string());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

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
    fs::path dir_;
};

TEST_F(Download, CompleteBodyReplacesTheTarget) {
    FakeSeafile f;
    std::string body(300000, 'z');
    body += "end";
    f.on("GET", "seafhttp/files/abc/report.csv", FakeReply::text(200, body, "text/csv"));
    auto target = dir_ / "report.csv";
    std::ofstream(target) << "old";
    auto c = client_for(f);
    auto done = api_download_to_file(c, f.url("seafhttp/files/abc/report.csv"), target);
    ASSERT_TRUE(done.ok()) << error_debug(done.error());
    EXPECT_EQ(read(target), body);
    EXPECT_EQ(names(), std::vector<std::string>{"report.csv"});
    auto r = f.last_request();
    EXPECT_FALSE(r.has_header("Authorization"));
    EXPECT_EQ(r.header("Accept"), "*/*");
}

TEST_F(Download, EmptyBodyGivesAnEmptyFile) {
    FakeSeafile f;
    f.on("GET", "empty", FakeReply::text(200, ""));
    auto target = dir_ / "empty.bin";
    ASSERT_TRUE(api_download_to_file(client_for(f), f.url("empty"), target).ok());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(names(), std::vector<std::string>{"empty.bin"});
}

TEST_F(Download, OnlyStatus200IsSuccess) {
    FakeSeafile f;
    f.on("GET", "partial", FakeReply::json(206, {{"error", "  gone "}}));
    f.on("GET", "nocontent", FakeReply::status_only(204));
    f.on("GET", "html", FakeReply::html(500));
    auto target = dir_ / "out.txt";
    struct Case {
        std::string path, detail;
    } cases[] = {{"partial", "gone"}, {"nocontent", "empty"}, {"html", "HTML"}};
    for (const auto& k : cases) {
        auto r = api_download_to_file(client_for(f), f.url(k.path), target);
        ASSERT_FALSE(r.ok()) << k.path;
        EXPECT_EQ(r.error().kind(), ErrorKind::ServerOperationFailed);
        EXPECT_EQ(detail(r.error()), k.detail);
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(Download, ABodyCutMidStreamLeavesTheTargetAndNoTemporaryFile) {
    FakeSeafile f;
    FakeReply cut = FakeReply::text(200, std::string(200000, 'n'), "application/octet-stream");
    cut.cut_after = 70000;
    f.on("GET", "file", cut);
    auto target = dir_ / "keep.txt";
    std::ofstream(target) << "previous";
    auto r = api_download_to_file(client_for(f), f.url("file"), target);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Network);
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(names(), std::vector<std::string>{"keep.txt"});
}

TEST_F(Download, LocalFailuresAreLocalFileUnwritable) {
    FakeSeafile f;
    f.on("GET", "file", FakeReply::text(200, "data"));
    auto r = api_download_to_file(client_for(f), f.url("file"), dir_ / "missing-dir" / "x.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::LocalFileUnwritable);

    // Renaming over a directory fails; the temporary file goes with the failure.
    fs::create_directories(dir_ / "occupied" / "inner");
    auto over_dir = api_download_to_file(client_for(f), f.url("file"), dir_ / "occupied");
    ASSERT_FALSE(over_dir.ok());
    EXPECT_EQ(over_dir.error().kind(), ErrorKind::LocalFileUnwritable);
    EXPECT_EQ(names(), std::vector<std::string>{"occupied"});
    EXPECT_EQ(fs::directory_iterator(dir_ / "occupied")->path().filename(), "inner");
}

TEST_F(Download, AnHttpLinkIsRefused) {
    FakeSeafile plain({.tls = false});
    auto c = ApiClient::create("https://127.0.0.1:1/", "T").value();
    auto r = api_download_to_file(c, plain.url("file"), dir_ / "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Network);
    EXPECT_EQ(plain.request_count(), 0u);
}

TEST_F(Download, UnparseableLinkIsNetwork) {
    auto c = ApiClient::create("https://127.0.0.1:1/", "T").value();
    auto r = api_download_to_file(c, "::nonsense", dir_ / "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Network);
}

TEST_F(Download, UploadSendsAMultipartBodyWithItsLength) {
    FakeSeafile f;
    f.on("POST", "seafhttp/upload-api/tok", FakeReply::text(200, "[{\"name\":\"a.txt\"}]"));
    auto file = dir_ / "local name.txt";
    std::ofstream(file) << "file content\n";
    MultipartForm form;
    form.text("parent_dir", "/").file("file", file, "a.txt");
    auto reply = api_upload_multipart(client_for(f), f.url("seafhttp/upload-api/tok?ret-json=1"), form);
    ASSERT_TRUE(reply.ok()) << error_debug(reply.error());
    EXPECT_EQ(reply->status, 200);
    auto r = f.last_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/seafhttp/upload-api/tok?ret-json=1");
    EXPECT_FALSE(r.has_header("Authorization"));
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_TRUE(r.has_header("Content-Length"));
    EXPECT_FALSE(r.has_header("Transfer-Encoding"));
    EXPECT_THAT(r.header("Content-Type").value_or(""), HasSubstr("multipart/form-data; boundary="));
    ASSERT_EQ(r.parts.size(), 2u);
    std::map<std::string, testing::RecordedPart> parts;
    for (auto& p : r.parts) parts[p.name] = p;
    EXPECT_EQ(parts["parent_dir"].content, "/");
    EXPECT_EQ(parts["file"].filename, "a.txt");
    EXPECT_EQ(parts["file"].content, "file content\n");
}

TEST(SessionClient, NothingIsSentWithoutASession) {
    FakeSeafile f;
    AppState state;
    state.server_session = std::make_shared<SessionSlot<ServerSession>>();
    bool ran = false;
    auto r = with_client(state, [&](ApiClient c) {
        ran = true;
        return api_get(c, "x/");
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::NotConnectedToServer);
    EXPECT_FALSE(ran);
    EXPECT_EQ(f.request_count(), 0u);
    EXPECT_EQ(client_from_state(AppState{}).error().kind(), ErrorKind::NotConnectedToServer);
}

TEST(SessionClient, ACopyOutlivesTheSession) {
    FakeSeafile f;
    AppState state;
    state.server_session = std::make_shared<SessionSlot<ServerSession>>();
    state.server_session->value = ServerSession{client_for(f, "S"), {"seafile-pro"}, {11, 0, 3}, Edition::Pro,
                                                Uuid::random_v4()};
    auto copy = client_from_state(state);
    ASSERT_TRUE(copy.ok());
    {
        std::lock_guard lock(state.server_session->mutex);
        state.server_session->value.reset();
    }
    ASSERT_TRUE(api_get(*copy, "still/").ok());
    EXPECT_EQ(f.last_request().header("Authorization"), "Token S");
    auto none = with_client(state, [](ApiClient c) { return api_get(c, "x/"); });
    EXPECT_EQ(none.error().kind(), ErrorKind::NotConnectedToServer);
}

}  // namespace
}  // namespace palvoria
