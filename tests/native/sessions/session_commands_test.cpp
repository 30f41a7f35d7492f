// connect, authenticate, disconnect and sign_out against the fake Seafile
// server, a real SQLite file and the in-memory secret store.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/app_state_fixture.h"
#include "support/fake_seafile.h"

namespace palvoria {
namespace {

using namespace std::chrono_literals;
using testing::call_command;
using testing::CallResult;
using testing::FakeReply;
using testing::FakeSeafile;
using testing::Gate;
using testing::RecordedRequest;
using testing::TestAppState;

constexpr std::string_view kUser = "admin@example.org";

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Waits until the fake has seen `n` requests (or gives up after 10 s).
bool wait_for_requests(const FakeSeafile& f, std::size_t n) {
    // Polls every 10 ms. It returns false when the count is never reached, so callers can fail
    // with an ASSERT instead of hanging.
    for (int i = 0; i < 1000 && f.request_count() < n; ++i) std::this_thread::sleep_for(10ms);
    return f.request_count() >= n;
}

// Every test starts with a profile "Main" that points at the fake server, with no stored token,
// and with a healthy 11.0.5 server scripted.
class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        profile = create_profile("Main", f.base_url(), std::string(kUser));
        // script installs the three GET replies that connect uses: server info, the admin probe
        // and account info.
        script("11.0.5");
    }

    std::string create_profile(std::string name, std::string url, std::string user) {
        Json in{{"name", std::move(name)}, {"baseUrl", std::move(url)}, {"username", std::move(user)}};
        auto r = call_command(cmd_create_profile, t.app(), Json{{"input", in}});
        EXPECT_TRUE(r.value) << r.describe();
        // On failure it returns an empty id, so the test goes on and reports through the EXPECT
        // above.
        return r.value ? (*r.value)["id"].get<std::string>() : std::string();
    }
    void script(std::string version, std::vector<std::string> features = {}) {
        f.server_info(std::move(version), std::move(features));
        f.admin_probe(200);
        f.account_info("Admin@Example.org");
    }
    void store_token(const std::string& id, std::string token) {
        // Writes the token straight into the in-memory store under the parsed profile id, skipping
        // any sign-in.
        ASSERT_TRUE(t.memory_secrets()->set(*Uuid::parse(id), token).ok());
    }
    std::optional<std::string> stored_token(const std::string& id) {
        auto v = t.memory_secrets()->get(*Uuid::parse(id));
        // A store error reads as "no token".
        return v.ok() ? v.value() : std::nullopt;
    }
    std::optional<std::string> last_connected(const std::string& id) {
        return t.query_text("SELECT last_connected_at FROM profiles WHERE id = ?1", {id});
    }
    CallResult connect(const std::string& id) {
        return call_command(cmd_connect, t.app(), Json{{"profileId", id}});
    }
    // The default "discarded" value leaves the otp field out of the arguments entirely, unlike
    // nullptr, which sends JSON null; tests rely on telling absent, null and string apart.
    CallResult authenticate(const std::string& id, std::string password, Json otp = Json(Json::value_t::discarded)) {
        Json a{{"profileId", id}, {"password", std::move(password)}};
        if (!otp.is_discarded()) a["otp"] = std::move(otp);
        return call_command(cmd_authenticate, t.app(), std::move(a));
    }
    // Returns the error description when there is no value, so a failed EXPECT shows why.
    std::string status_of(const CallResult& r) {
        if (!r.value) return r.describe();
        return (*r.value)["status"].get<std::string>();
    }

    FakeSeafile f;
    TestAppState t;
    std::string profile;
};

// Runs the version rules through the whole connect command. A refused version must not cost the
// stored token.
TEST_F(Sessions, ConnectReadsTheServerVersion) {
    struct Case {
        std::string version;
        std::string expected;  // serverVersion, or "code: detail"
    };
    const Case cases[] = {
        {"11.0.5", "11.0.5"},
        {"12.0.0-pro", "12.0.0"},
        {"11", "11.0.0"},
        {" 11.0.0 ", "11.0.0"},
        {"10.0.9", "unsupportedServer: 10.0.9 (minimum: 11.0.0)"},
        {"11.0.0.1", "unparseableVersion: 11.0.0.1"},
        {"v11", "unparseableVersion: v11"},
        {"11.", "unparseableVersion: 11."},
        {"", "unparseableVersion: "},
    };
    store_token(profile, "T");
    for (const auto& c : cases) {
        // Only the server-info reply changes here; the probe and account replies from SetUp stay.
        f.server_info(c.version);
        auto r = connect(profile);
        std::string got = r.value ? (*r.value)["serverVersion"].get<std::string>()
                                  : r.code() + ": " + r.error->detail.value_or("");
        EXPECT_EQ(got, c.expected) << "version \"" << c.version << "\"";
        EXPECT_EQ(stored_token(profile), "T") << "the token is kept after " << got;
    }
}

TEST_F(Sessions, ConnectedResultAndRequests) {
    store_token(profile, "T");
    // The duplicated and unordered features come back deduplicated and sorted as ["seafile-pro",
    // "x"], and "seafile-pro" makes the edition "pro".
    f.server_info("11.0.5", {"x", "seafile-pro", "seafile-pro"});
    auto r = connect(profile);
    ASSERT_TRUE(r.value) << r.describe();
    Json expected = Json::object();
    expected["status"] = "connected";
    expected["profileId"] = profile;
    expected["profileName"] = "Main";
    expected["baseUrl"] = f.base_url();
    expected["username"] = kUser;
    expected["canonicalEmail"] = "Admin@Example.org";
    expected["serverVersion"] = "11.0.5";
    expected["edition"] = "pro";
    expected["features"] = Json::array({"seafile-pro", "x"});
    // Comparing the dumped text also checks that no extra keys are present and that keys come in
    // this order.
    EXPECT_EQ(r.value->dump(), expected.dump());

    auto requests = f.requests();
    // Connect makes exactly three calls in this order: server info, the admin probe asking for one
    // user, then account info. Each call carries the stored token.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/api2/server-info/");
    EXPECT_EQ(requests[1].target, "/api/v2.1/admin/users/?per_page=1");
    EXPECT_EQ(requests[2].target, "/api2/account/info/");
    for (const auto& q : requests) EXPECT_EQ(q.header("Authorization"), "Token T") << q.target;

    auto last = last_connected(profile);
    ASSERT_TRUE(last);
    // The stamp is written with an explicit UTC offset.
    EXPECT_EQ(last->substr(last->size() - 6), "+00:00");
    EXPECT_EQ(t.session_profile(), Uuid::parse(profile));
    {
        // The shared server session is read under its mutex, the same lock the commands hold.
        std::lock_guard lock(t.app().server_session->mutex);
        const auto& s = *t.app().server_session->value;
        EXPECT_EQ(s.edition, Edition::Pro);
        EXPECT_EQ(s.version, (ServerVersion{11, 0, 5}));
        EXPECT_EQ(s.features, (std::set<std::string>{"seafile-pro", "x"}));
    }

    // No features: ce and an empty list, always present.
    f.on("GET", "api2/server-info/", FakeReply::json(200, Json{{"version", "11.0.0"}}));
    auto ce = connect(profile);
    ASSERT_TRUE(ce.value) << ce.describe();
    EXPECT_EQ((*ce.value)["edition"], "ce");
    EXPECT_EQ((*ce.value)["features"], Json::array());
}

// Without a stored token, connect answers at once: no request, and no session.
TEST_F(Sessions, ConnectWithoutTokenAsksForCredentialsWithoutNetwork) {
    auto r = connect(profile);
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ(r.value->dump(), R"({"status":"needsCredentials"})");
    EXPECT_EQ(f.request_count(), 0u);
    EXPECT_FALSE(t.session_profile());

    // A malformed id and an unknown UUID both give profileNotFound. An empty id may be refused
    // either while reading the arguments or by the command, and a missing profileId is always an
    // argument error.
    EXPECT_EQ(connect("not-a-uuid").code(), "profileNotFound");
    EXPECT_EQ(connect(Uuid::random_v4().to_string()).code(), "profileNotFound");
    EXPECT_TRUE(connect("").args_error || connect("").error);
    EXPECT_TRUE(call_command(cmd_connect, t.app(), Json::object()).args_error);
}

// A 401 on server info drops the stored token, so the next connect asks for credentials without
// any network call.
TEST_F(Sessions, RefusedStoredTokenIsForgotten) {
    store_token(profile, "OLD");
    f.on("GET", "api2/server-info/", FakeReply::error_msg(401, "Invalid token"));
    auto r = connect(profile);
    EXPECT_EQ(status_of(r), "needsCredentials");
    EXPECT_FALSE(stored_token(profile));
    f.clear_requests();
    EXPECT_EQ(status_of(connect(profile)), "needsCredentials");
    EXPECT_EQ(f.request_count(), 0u);

    // A 401 at the probe or the account read counts the same.
    for (auto path : {"api/v2.1/admin/users/", "api2/account/info/"}) {
        // The routes are scripted again each round so the previous round's 401 does not carry
        // over. The token is stored again, and the stamp stays empty because no connect succeeds.
        script("11.0.5");
        f.on("GET", path, FakeReply::error_msg(401, "Invalid token"));
        store_token(profile, "OLD");
        EXPECT_EQ(status_of(connect(profile)), "needsCredentials") << path;
        EXPECT_FALSE(stored_token(profile)) << path;
        EXPECT_FALSE(last_connected(profile)) << path;
    }
}

// A second profile is connected first, so each failing case can check that the existing session
// survives. The stamps of all profiles are then cleared.
TEST_F(Sessions, OtherFailuresKeepTokenSlotAndStamp) {
    std::string other = create_profile("Other", f.base_url(), "other@example.org");
    store_token(other, "A");
    ASSERT_EQ(status_of(connect(other)), "connected");
    t.exec("UPDATE profiles SET last_connected_at = NULL");
    store_token(profile, "T");

    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string code;
        std::string detail;
    };
    // A probe 403 is notAdmin, while other probe statuses are adminProbeFailed. An HTML page is
    // processingError at server info but responseNotJson at account info. A missing email is
    // reported with its decoder position, and a body cut after 3 bytes counts as a network
    // failure.
    const Case cases[] = {
        {"probe 403", [&] { f.admin_probe(403); }, "notAdmin", ""},
        {"probe 201", [&] { f.on("GET", "api/v2.1/admin/users/", FakeReply::text(201, "made")); },
         "adminProbeFailed", "HTTP 201: made"},
        {"server info page", [&] { f.on("GET", "api2/server-info/", FakeReply::html()); }, "processingError", ""},
        {"server info 500", [&] { f.on("GET", "api2/server-info/", FakeReply::text(500, "boom")); },
         "unexpectedResponse", "HTTP 500: boom"},
        {"account page", [&] { f.on("GET", "api2/account/info/", FakeReply::html()); }, "responseNotJson", ""},
        {"account without email",
         [&] { f.on("GET", "api2/account/info/", FakeReply::json(200, Json{{"name", "x"}})); },
         "unexpectedResponse", "missing field `email` at line 1 column 12"},
        {"account 404", [&] { f.on("GET", "api2/account/info/", FakeReply::error_msg(404, "nope")); },
         "unexpectedResponse", R"(HTTP 404: {"error_msg":"nope"})"},
        {"cut body",
         [&] {
             auto reply = FakeReply::json(200, Json{{"version", "11.0.0"}});
             reply.cut_after = 3;
             f.on("GET", "api2/server-info/", reply);
         },
         "network", ""},
    };
    for (const auto& c : cases) {
        // Routes are reset before each case so an earlier case's override does not leak into the
        // next.
        script("11.0.5");
        c.arrange();
        auto r = connect(profile);
        ASSERT_TRUE(r.error) << c.what << ": " << r.describe();
        EXPECT_EQ(r.error->code, c.code) << c.what;
        // An empty detail in the table means the detail is not checked.
        if (!c.detail.empty()) {
            EXPECT_EQ(r.error->detail, c.detail) << c.what;
        }
        EXPECT_EQ(stored_token(profile), "T") << c.what;
        EXPECT_EQ(t.session_profile(), Uuid::parse(other)) << c.what;
        EXPECT_FALSE(last_connected(profile)) << c.what;
    }
}

TEST_F(Sessions, UnreachableServerIsNetworkAndKeepsToken) {
    // An https URL to a port nobody listens on fails as "network"; the token is kept and no
    // session starts.
    std::string away = create_profile("Away", "https://127.0.0.1:" + std::to_string(closed_port()) + "/", "u");
    store_token(away, "T");
    auto r = connect(away);
    EXPECT_EQ(r.code(), "network") << r.describe();
    EXPECT_EQ(stored_token(away), "T");
    EXPECT_FALSE(t.session_profile());
}

TEST_F(Sessions, ProfileDeletedDuringTheFlowIsNotFound) {
    store_token(profile, "T");
    auto gate = std::make_shared<Gate>();
    FakeReply held = FakeReply::json(200, Json{{"email", "a@b"}});
    held.hold = gate;
    f.on("GET", "api2/account/info/", held);
    // The lambda captures by reference, which is fine because get() below waits for it before any
    // local goes away.
    auto pending = std::async(std::launch::async, [&] { return connect(profile); });
    // Three requests means the account-info call has arrived and is held by the gate, so the row
    // is deleted while connect is waiting on the network.
    ASSERT_TRUE(wait_for_requests(f, 3));
    t.exec("DELETE FROM profiles WHERE id = ?1", {profile});
    gate->open();
    auto r = pending.get();
    // Connect checks the profile again after the network round, reports the deleted id as detail
    // and does not install a session.
    EXPECT_EQ(r.code(), "profileNotFound") << r.describe();
    EXPECT_EQ(r.error->detail, profile);
    EXPECT_FALSE(t.session_profile());
}

TEST_F(Sessions, ServerCommandsWaitForARunningConnect) {
    std::string other = create_profile("Other", f.base_url(), "other@example.org");
    store_token(other, "OLD");
    ASSERT_EQ(status_of(connect(other)), "connected");
    store_token(profile, "NEW");
    f.clear_requests();

    auto gate = std::make_shared<Gate>();
    FakeReply held = FakeReply::json(200, Json{{"version", "11.0.5"}});
    held.hold = gate;
    f.on("GET", "api2/server-info/", held);
    // The users route returns an empty page with total_count 0, both for connect's probe and for
    // the listing.
    f.on("GET", "api/v2.1/admin/users/", FakeReply::json(200, Json{{"data", Json::array()}, {"total_count", 0}}));

    auto connecting = std::async(std::launch::async, [&] { return connect(profile); });
    // The held server-info call proves that the connect is in flight before list_users starts.
    ASSERT_TRUE(wait_for_requests(f, 1));
    std::atomic<bool> done{false};
    auto listing = std::async(std::launch::async, [&] {
        auto r = call_command(cmd_list_users, t.app(), Json{{"page", 1}, {"perPage", 25}});
        done = true;
        return r;
    });
    // A 300 ms pause based on timing: if list_users were not blocked behind the connect, it would
    // have finished by now.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done.load()) << "list_users did not wait for the connect";
    gate->open();
    EXPECT_EQ(status_of(connecting.get()), "connected");
    auto listed = listing.get();
    ASSERT_TRUE(listed.value) << listed.describe();
    EXPECT_EQ((*listed.value)["totalCount"], 0);
    auto requests = f.requests();
    // Three requests come from the connect and one from the listing. The listing uses the new
    // session's token "NEW", not the "OLD" token of the session it replaced.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests.back().target, "/api/v2.1/admin/users/?page=1&per_page=25");
    EXPECT_EQ(requests.back().header("Authorization"), "Token NEW");
}

TEST_F(Sessions, DisconnectAndSignOut) {
    auto disconnect = [&] { return call_command(cmd_disconnect, t.app(), Json::object()); };
    auto sign_out = [&] { return call_command(cmd_sign_out, t.app(), Json::object()); };

    // Not connected: both answer null and leave tokens alone.
    store_token(profile, "T");
    // With no session, both commands succeed with null.
    EXPECT_EQ(disconnect().value, Json(nullptr));
    EXPECT_EQ(sign_out().value, Json(nullptr));
    EXPECT_EQ(stored_token(profile), "T");

    ASSERT_EQ(status_of(connect(profile)), "connected");
    EXPECT_EQ(disconnect().value, Json(nullptr));
    EXPECT_FALSE(t.session_profile());
    EXPECT_EQ(stored_token(profile), "T");
    EXPECT_EQ(status_of(connect(profile)), "connected");

    // A failed delete keeps the session working.
    t.memory_secrets()->fail_with("the keyring is locked");
    auto failed = sign_out();
    EXPECT_EQ(failed.code(), "keyringError") << failed.describe();
    t.memory_secrets()->fail_with(std::nullopt);
    EXPECT_EQ(t.session_profile(), Uuid::parse(profile));
    f.clear_requests();
    // with_client runs the call with a client for the current session.
    auto still = with_client(t.app(), [](ApiClient c) { return api_get(c, "api/v2.1/admin/users/?page=1&per_page=25"); });
    ASSERT_TRUE(still.ok());
    EXPECT_EQ(still.value().status, 200);
    EXPECT_EQ(f.last_request().header("Authorization"), "Token T");

    // With the store working again, sign out ends the session and deletes the token, so connect
    // asks for credentials.
    EXPECT_EQ(sign_out().value, Json(nullptr));
    EXPECT_FALSE(t.session_profile());
    EXPECT_FALSE(stored_token(profile));
    EXPECT_EQ(status_of(connect(profile)), "needsCredentials");
}

// ---- authenticate

// The sign-in endpoint of an account with two-factor authentication: the
// code "123456" is right.
FakeReply otp_sign_in(const RecordedRequest& r) {
    // The padded, upper-case "REQUIRED" header exercises the trim and case-insensitive matching of
    // the reply rules.
    auto code = r.header("X-SEAFILE-OTP");
    if (!code) {
        auto reply = FakeReply::error_msg(401, "Two factor auth token is missing.");
        reply.headers.emplace_back("X-SEAFILE-OTP", " REQUIRED ");
        return reply;
    }
    if (*code != "123456") {
        auto reply = FakeReply::error_msg(400, "Two factor auth token is invalid.");
        return reply;
    }
    return FakeReply::json(200, Json{{"token", "ISSUED"}});
}

TEST_F(Sessions, SignInWithOneTimeCode) {
    f.on("POST", "api2/auth-token/", otp_sign_in);
    // The password exercises form encoding: "@" becomes %40, the UTF-8 bytes of "ä" become %C3%A4,
    // a space becomes "+" and "&" becomes %26.
    auto first = authenticate(profile, "pässword & more");
    ASSERT_TRUE(first.value) << first.describe();
    EXPECT_EQ(first.value->dump(), R"({"status":"needsOtp"})");
    // Asking for a code stores nothing, opens no session and leaves the stamp empty.
    EXPECT_EQ(t.memory_secrets()->size(), 0u);
    EXPECT_FALSE(t.session_profile());
    EXPECT_FALSE(last_connected(profile));
    auto sign_in = f.last_request();
    EXPECT_EQ(sign_in.target, "/api2/auth-token/");
    EXPECT_EQ(sign_in.body, "username=admin%40example.org&password=p%C3%A4ssword+%26+more");
    EXPECT_EQ(sign_in.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(sign_in.has_header("Authorization"));
    EXPECT_FALSE(sign_in.has_header("X-SEAFILE-OTP"));
    EXPECT_EQ(sign_in.header("Accept"), "*/*");

    // A wrong code surfaces as the command error invalidOtp.
    EXPECT_EQ(authenticate(profile, "pässword & more", "000000").code(), "invalidOtp");

    f.clear_requests();
    auto second = authenticate(profile, "pässword & more", "123456");
    ASSERT_TRUE(second.value) << second.describe();
    EXPECT_EQ((*second.value)["status"], "connected");
    auto requests = f.requests();
    // Four requests: the sign-in, then the three connect calls, which carry the issued token
    // instead of the password.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("X-SEAFILE-OTP"), "123456");
    // form() decodes the body back into the original pairs.
    EXPECT_EQ(requests[0].form(), (std::vector<std::pair<std::string, std::string>>{
                                      {"username", "admin@example.org"}, {"password", "pässword & more"}}));
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("Authorization"), "Token ISSUED");
    EXPECT_EQ(stored_token(profile), "ISSUED");
    EXPECT_TRUE(last_connected(profile));
    EXPECT_EQ(t.session_profile(), Uuid::parse(profile));
}

TEST_F(Sessions, SignInCodesAreSentAsGiven) {
    f.on("POST", "api2/auth-token/", FakeReply::json(200, Json{{"token", "ISSUED"}}));
    // An empty code is a given code: an empty header.
    ASSERT_EQ(status_of(authenticate(profile, "pw", "")), "connected");
    auto sign_in = f.requests().front();
    ASSERT_TRUE(sign_in.has_header("X-SEAFILE-OTP"));
    EXPECT_EQ(sign_in.header("X-SEAFILE-OTP"), "");

    // null is no code.
    f.clear_requests();
    ASSERT_EQ(status_of(authenticate(profile, "pw", nullptr)), "connected");
    EXPECT_FALSE(f.requests().front().has_header("X-SEAFILE-OTP"));

    // A code that cannot be a header value fails before anything is sent.
    f.clear_requests();
    // A CR/LF code cannot be a header value, so the call fails as "network" before anything is
    // sent.
    EXPECT_EQ(authenticate(profile, "pw", "12\r\n34").code(), "network");
    EXPECT_EQ(f.request_count(), 0u);

    // A number code and a missing password are both argument errors.
    EXPECT_TRUE(authenticate(profile, "pw", 123456).args_error);
    EXPECT_TRUE(call_command(cmd_authenticate, t.app(), Json{{"profileId", profile}}).args_error);
}

// At command level, a wrong code becomes invalidOtp and wrong credentials become
// invalidCredentials. The "Missing" body still asks for a code even though one was sent.
TEST_F(Sessions, SignInReplies) {
    struct Case {
        FakeReply reply;
        Json otp;
        std::string expected;  // status or "code: detail"
    };
    auto with_header = [](FakeReply r) {
        r.headers.emplace_back("X-SEAFILE-OTP", "required");
        return r;
    };
    const Case cases[] = {
        {FakeReply::text(400, R"({"non_field_errors":["Two Factor auth Missing"]})"), "123456", "needsOtp"},
        {FakeReply::text(400, "two factor invalid"), Json(Json::value_t::discarded), "invalidOtp"},
        {FakeReply::error_msg(400, "Unable to login with provided credentials."), nullptr, "invalidCredentials"},
        {FakeReply::status_only(403), nullptr, "invalidCredentials"},
        {with_header(FakeReply::text(404, "nope")), nullptr, "unexpectedResponse: HTTP 404: nope"},
        {FakeReply::text(402, "Payment required"), nullptr, "unexpectedResponse: HTTP 402: Payment required"},
        {FakeReply::json(200, Json{{"token", ""}}), nullptr, "tokenNotReturned"},
        {FakeReply::json(200, Json{{"token", nullptr}}), nullptr, "tokenNotReturned"},
        {FakeReply::json(200, Json::object()), nullptr, "tokenNotReturned"},
    };
    for (const auto& c : cases) {
        f.on("POST", "api2/auth-token/", c.reply);
        auto r = authenticate(profile, "pw", c.otp);
        std::string got = r.value ? (*r.value)["status"].get<std::string>()
                                  : r.error ? (r.error->detail ? r.code() + ": " + *r.error->detail : r.code())
                                            : r.describe();
        EXPECT_EQ(got, c.expected) << c.reply.status << " " << c.reply.body;
        // No reply in the table leads to a stored token or a session.
        EXPECT_EQ(t.memory_secrets()->size(), 0u);
        EXPECT_FALSE(t.session_profile());
    }
    f.on("POST", "api2/auth-token/", FakeReply::html());
    // An HTML page at sign-in is unexpectedResponse, not responseNotJson, matching the rule for
    // token replies.
    EXPECT_EQ(authenticate(profile, "pw").code(), "unexpectedResponse");
}

TEST_F(Sessions, ProfileEditedDuringSignIn) {
    auto gate = std::make_shared<Gate>();
    FakeReply held = FakeReply::json(200, Json{{"token", "ISSUED"}});
    held.hold = gate;
    f.on("POST", "api2/auth-token/", held);

    auto edit = [&](std::string name, std::string user) {
        Json in{{"name", std::move(name)}, {"baseUrl", f.base_url()}, {"username", std::move(user)}};
        auto r = call_command(cmd_update_profile, t.app(), Json{{"id", profile}, {"input", in}});
        ASSERT_TRUE(r.value) << r.describe();
    };

    // The user name changes while the sign-in is in flight.
    auto pending = std::async(std::launch::async, [&] { return authenticate(profile, "pw"); });
    ASSERT_TRUE(wait_for_requests(f, 1));
    edit("Main", "someone@example.org");
    gate->open();
    auto r = pending.get();
    // A changed user name while the sign-in is in flight makes the result profileRetargeted. The
    // issued token is dropped, and the single request shows that no connect calls follow.
    EXPECT_EQ(r.code(), "profileRetargeted") << r.describe();
    EXPECT_FALSE(t.session_profile());
    EXPECT_EQ(t.memory_secrets()->size(), 0u);
    EXPECT_EQ(f.request_count(), 1u);

    // Only the label changes: fine, and the result carries the new label.
    auto gate2 = std::make_shared<Gate>();
    // The held reply is reused with a fresh gate, since the first gate is already open.
    held.hold = gate2;
    f.on("POST", "api2/auth-token/", held);
    f.clear_requests();
    pending = std::async(std::launch::async, [&] { return authenticate(profile, "pw"); });
    ASSERT_TRUE(wait_for_requests(f, 1));
    edit("Renamed", "someone@example.org");
    gate2->open();
    auto ok = pending.get();
    ASSERT_TRUE(ok.value) << ok.describe();
    // A change to the label alone is accepted, and the result reports the current label.
    EXPECT_EQ((*ok.value)["profileName"], "Renamed");
    EXPECT_EQ(stored_token(profile), "ISSUED");
}

TEST_F(Sessions, TokenStoreFailureAfterStamp) {
    f.on("POST", "api2/auth-token/", FakeReply::json(200, Json{{"token", "ISSUED"}}));
    t.memory_secrets()->fail_with("no keyring");
    auto r = authenticate(profile, "pw");
    t.memory_secrets()->fail_with(std::nullopt);
    EXPECT_EQ(r.code(), "keyringError") << r.describe();
    // The profile is stamped before the token is stored, so a store failure leaves the stamp but
    // no session and no token.
    EXPECT_TRUE(last_connected(profile));
    EXPECT_FALSE(t.session_profile());
    EXPECT_EQ(t.memory_secrets()->size(), 0u);
}

TEST_F(Sessions, SecretsStayOutOfErrorsAndTheDatabase) {
    f.on("POST", "api2/auth-token/", FakeReply::json(200, Json{{"token", "SECRET-TOKEN"}}));
    // The flow gets as far as stamping the profile, then the store fails.
    t.memory_secrets()->fail_with("no keyring");
    auto r = authenticate(profile, "SECRET-PASSWORD", "SECRET-CODE");
    t.memory_secrets()->fail_with(std::nullopt);
    ASSERT_TRUE(r.error);
    ASSERT_TRUE(last_connected(profile));
    // The serialized error must not contain the token, password or code.
    std::string text = serialize_command_error(*r.error);
    for (auto secret : {"SECRET-TOKEN", "SECRET-PASSWORD", "SECRET-CODE"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        // The columns are concatenated and searched with LIKE. ifnull keeps a NULL stamp from
        // turning the whole concatenation NULL.
        EXPECT_EQ(t.query_text("SELECT count(*) FROM profiles WHERE "
                               "name || base_url || username || created_at || ifnull(last_connected_at, '') "
                               "LIKE '%' || ?1 || '%'",
                               {std::string(secret)}),
                  "0")
            << secret;
    }
}

}  // namespace
}  // namespace palvoria
