// The stored NAS connection, connect and disconnect, the connection test,
// certificate pinning and the re-login, against the fake NAS over real TLS.
#include "nas_harness.h"

#include "api/nas_session.h"
#include "secrets/secret_store.h"

namespace palvoria::testing {
namespace {

// Reads the session under its own mutex. It is true once a login has been kept in the app state.
bool holds_session(TestAppState& t) {
    std::lock_guard lock(t.app().nas_session->mutex);
    return t.app().nas_session->value.has_value();
}

// The NAS password lives under the nil UUID key. .value() unwraps the store's Result and yields
// nullopt when nothing is stored.
std::optional<std::string> stored_password(TestAppState& t) { return t.memory_secrets()->get(Uuid::nil()).value(); }

using NasSettings = NasTest;

TEST_F(NasSettings, SaveReadBackEnableAndDelete) {
    auto empty = call(cmd_nas_status);
    ASSERT_TRUE(empty.value) << empty.describe();
    // The exact dump fixes both the key order and the null connection shape when nothing is saved.
    EXPECT_EQ(empty.value->dump(), R"({"connection":null,"hasPassword":false,"connected":false})");

    // Enabling needs a password even before any row exists.
    EXPECT_EQ(call(cmd_set_nas_enabled, Json{{"enabled", true}}).code(), "nasPasswordMissing");

    // The padded host, username and path come back trimmed. "  /backup/ " is stored as "/backup",
    // without the blanks or the trailing slash.
    Json input = nas_input(5001, "  /backup/ ", "  nas.example.ts.net ", " admin ");
    input["showRootLabel"] = true;
    auto saved = call(cmd_save_nas_connection, Json{{"input", input}, {"password", nullptr}});
    ASSERT_TRUE(saved.value) << saved.describe();
    EXPECT_EQ(saved.value->dump(),
              R"({"connection":{"tailscaleHost":"nas.example.ts.net","port":5001,"username":"admin",)"
              R"("remotePath":"/backup","enabled":false,"showRootLabel":true,"certificatePin":null},)"
              R"("hasPassword":false,"connected":false})");
    // created_at is stored as text with an explicit "+00:00" offset.
    auto created = t.query_text("SELECT created_at FROM nas_connection");
    ASSERT_TRUE(created);
    EXPECT_NE(created->find("+00:00"), std::string::npos);

    // A password (even empty) is stored verbatim; null keeps it.
    ASSERT_TRUE(call(cmd_save_nas_connection, Json{{"input", input}, {"password", ""}}).value);
    EXPECT_EQ(stored_password(t), "");
    // Enabling succeeds after an empty password was saved: an empty string still counts as a
    // stored password.
    auto on = call(cmd_set_nas_enabled, Json{{"enabled", true}});
    ASSERT_TRUE(on.value) << on.describe();
    EXPECT_EQ((*on.value)["connection"]["enabled"], true);
    ASSERT_TRUE(call(cmd_save_nas_connection, Json{{"input", input}, {"password", " secret "}}).value);
    auto again = call(cmd_save_nas_connection, Json{{"input", input}, {"password", nullptr}});
    ASSERT_TRUE(again.value);
    EXPECT_EQ((*again.value)["connection"]["enabled"], true);  // a save keeps the flag
    EXPECT_EQ((*again.value)["hasPassword"], true);
    EXPECT_EQ(stored_password(t), " secret ");
    // Repeated saves leave created_at unchanged, so the existing row is updated rather than
    // replaced.
    EXPECT_EQ(t.query_text("SELECT created_at FROM nas_connection"), created);

    auto deleted = call(cmd_delete_nas_connection);
    ASSERT_TRUE(deleted.value) << deleted.describe();
    EXPECT_EQ(deleted.value->dump(), R"({"connection":null,"hasPassword":false,"connected":false})");
    EXPECT_FALSE(stored_password(t));
    // Deleting with nothing stored still returns a value, not an error.
    EXPECT_TRUE(call(cmd_delete_nas_connection).value);  // nothing stored: still fine
    EXPECT_EQ(call(cmd_set_nas_enabled, Json{{"enabled", false}}).code(), "nasNotConfigured");
}

TEST_F(NasSettings, RefusedInputs) {
    struct Case {
        Json input;
        std::string code;
    };
    // Paths under "/volume1" and relative paths are refused. A host with a scheme, user
    // credentials or only blanks is refused with its own code. Port 0 passes the command's own
    // checks and is refused by the database.
    const Case cases[] = {
        {nas_input(5001, "/volume1/photo"), "nasVolumePathUsed"},
        {nas_input(5001, "photo"), "nasInvalidPath"},
        {nas_input(5001, "/photo", "https://nas"), "invalidUrl"},
        {nas_input(5001, "/photo", "me@nas"), "addressContainsCredentials"},
        {nas_input(5001, "/photo", "  "), "emptyAddress"},
        {nas_input(0, "/photo"), "databaseError"},  // the table's CHECK refuses port 0
    };
    for (const auto& c : cases) {
        auto r = call(cmd_save_nas_connection, Json{{"input", c.input}, {"password", "pw"}});
        EXPECT_EQ(r.code(), c.code) << c.input.dump() << " " << r.describe();
    }
    // No row and no password remain after any refusal, although each save carried "pw".
    EXPECT_FALSE(t.query_text("SELECT id FROM nas_connection"));
    EXPECT_FALSE(stored_password(t));
    // Argument errors: a missing key (in order), a port out of range.
    auto missing = call(cmd_save_nas_connection, Json{{"input", Json{{"port", 5001}}}, {"password", nullptr}});
    ASSERT_TRUE(missing.args_error) << missing.describe();
    // The error names tailscaleHost, the first key missing from an input that holds only a port.
    EXPECT_NE(missing.args_error->find("tailscaleHost"), std::string::npos);
    // 65536 is one past the largest TCP port, 65535. It is an argument error, not a command error.
    auto big = call(cmd_save_nas_connection, Json{{"input", nas_input(65536)}, {"password", nullptr}});
    EXPECT_TRUE(big.args_error) << big.describe();
}

TEST_F(NasSettings, TheRealSecretServiceKeepsTheNasPassword) {
    // The real Secret Service needs a D-Bus session bus, so the test is skipped without one.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run through scripts/test-env.sh)";
    TestAppState real(std::make_shared<SecretServiceStore>());
    auto saved = call_command(cmd_save_nas_connection, real.app(),
                              Json{{"input", nas_input(nas.port())}, {"password", "pw"}});
    ASSERT_TRUE(saved.value) << saved.describe();
    EXPECT_EQ((*saved.value)["hasPassword"], true);
    auto on = call_command(cmd_set_nas_enabled, real.app(), Json{{"enabled", true}});
    ASSERT_TRUE(on.value) << on.describe();
    auto connected = call_command(cmd_nas_connect, real.app(), Json{{"password", nullptr}, {"otp", nullptr}});
    ASSERT_TRUE(connected.value) << connected.describe();  // the stored password signs in
    // A fresh SecretServiceStore instance reads "pw". The password is kept by the service itself,
    // not by the app's store object.
    EXPECT_EQ(SecretServiceStore().get(Uuid::nil()).value(), std::optional<std::string>("pw"));
    auto deleted = call_command(cmd_delete_nas_connection, real.app(), Json::object());
    ASSERT_TRUE(deleted.value) << deleted.describe();
    EXPECT_EQ((*deleted.value)["hasPassword"], false);
    EXPECT_FALSE(SecretServiceStore().get(Uuid::nil()).value().has_value());
}

using NasConnect = NasTest;

TEST_F(NasConnect, LoginWithAndWithoutOneTimeCode) {
    // With no saved connection, even a typed password gives nasNotConfigured.
    EXPECT_EQ(call(cmd_nas_connect, Json{{"password", "pw"}, {"otp", nullptr}}).code(), "nasNotConfigured");
    ASSERT_TRUE(call(cmd_save_nas_connection, Json{{"input", nas_input(nas.port())}, {"password", nullptr}}).value);
    EXPECT_EQ(call(cmd_nas_connect, Json{{"password", nullptr}, {"otp", nullptr}}).code(), "nasPasswordMissing");
    // The missing-password refusal sends nothing to the NAS.
    EXPECT_EQ(nas.logins(), 0u);

    EXPECT_EQ(call(cmd_nas_connect, Json{{"password", "wrong"}, {"otp", nullptr}}).code(), "invalidCredentials");
    // A rejected password is not stored.
    EXPECT_FALSE(stored_password(t));

    nas.require_otp("123456");
    // A blank code counts as no code. The NAS then asks for one, and needsOtp comes back as a
    // value, not an error.
    auto needs = call(cmd_nas_connect, Json{{"password", "pw"}, {"otp", "   "}});
    ASSERT_TRUE(needs.value) << needs.describe();
    EXPECT_EQ(needs.value->dump(), R"({"status":"needsOtp"})");
    EXPECT_FALSE(holds_session(t));
    EXPECT_FALSE(stored_password(t));
    EXPECT_EQ(call(cmd_nas_connect, Json{{"password", "pw"}, {"otp", "654321"}}).code(), "invalidOtp");

    // The surrounding blanks of the code are trimmed. Only this accepted login keeps a session and
    // stores the typed password.
    auto ok = call(cmd_nas_connect, Json{{"password", "pw"}, {"otp", " 123456 "}});
    ASSERT_TRUE(ok.value) << ok.describe();
    EXPECT_EQ(ok.value->dump(), R"({"status":"connected"})");
    EXPECT_TRUE(holds_session(t));
    EXPECT_EQ(stored_password(t), "pw");

    // The exact login form: fields in order, the code trimmed; no sid anywhere.
    auto logins = nas.requests();
    // The four logins are: the wrong password, the blank code, the wrong code and the good code.
    std::vector<RecordedRequest> auth;
    for (auto& r : logins)
        if (r.path == "/webapi/auth.cgi") auth.push_back(r);
    ASSERT_EQ(auth.size(), 4u);
    // The form fields go in this fixed order, with otp_code last.
    EXPECT_EQ(auth.back().body,
              "api=SYNO.API.Auth&version=3&method=login&account=admin&passwd=pw&session=FileStation"
              "&format=sid&otp_code=123456");
    EXPECT_EQ(auth.back().header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(auth.back().has_header("User-Agent"));
    EXPECT_EQ(auth[1].body.find("otp_code"), std::string::npos);  // the blank code was left out

    // A switched-off connection connects; its file commands say it is off.
    ASSERT_TRUE(call(cmd_nas_disconnect).value);
    EXPECT_FALSE(holds_session(t));
    ASSERT_TRUE(call(cmd_nas_connect, Json{{"password", nullptr}, {"otp", "123456"}}).value);
    // The connection was never enabled: connecting still works, but file commands report
    // nasDisabled.
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query()}}).code(), "nasDisabled");
}

// A memory store that counts its writes.
class CountingStore final : public SecretStore {
public:
    Result<void> set(const Uuid& key, std::string_view secret) override {
        ++sets;
        return inner.set(key, secret);
    }
    Result<std::optional<std::string>> get(const Uuid& key) override { return inner.get(key); }
    Result<void> remove(const Uuid& key) override { return inner.remove(key); }
    MemorySecretStore inner;
    int sets = 0;
};

TEST(NasPassword, ATypedPasswordIsStoredAfterAGoodLoginOnlyWhenItChanged) {
    RecordedPauses pauses;
    auto store = std::make_shared<CountingStore>();
    TestAppState t(store);
    FakeNas nas;
    nas.add_account("admin", "pw");
    nas.add_folder("/photo");
    auto call = [&](CommandHandler h, Json args) { return call_command(h, t.app(), std::move(args)); };
    ASSERT_TRUE(call(cmd_save_nas_connection, Json{{"input", nas_input(nas.port())}, {"password", nullptr}}).value);
    EXPECT_EQ(call(cmd_nas_connect, Json{{"password", "bad"}, {"otp", nullptr}}).code(), "invalidCredentials");
    // A refused login writes nothing.
    EXPECT_EQ(store->sets, 0);
    ASSERT_TRUE(call(cmd_nas_connect, Json{{"password", "pw"}, {"otp", nullptr}}).value);
    EXPECT_EQ(store->sets, 1);
    ASSERT_TRUE(call(cmd_nas_connect, Json{{"password", "pw"}, {"otp", nullptr}}).value);
    // The second good login with the same password makes no second write.
    EXPECT_EQ(store->sets, 1);  // the same password is not written again
    // A store that fails after a good login: its error, and no session.
    store->inner.fail_with("locked");
    ASSERT_TRUE(call(cmd_nas_disconnect, Json::object()).value);
    EXPECT_EQ(call(cmd_nas_connect, Json{{"password", "pw"}, {"otp", nullptr}}).code(), "keyringError");
    std::lock_guard lock(t.app().nas_session->mutex);
    EXPECT_FALSE(t.app().nas_session->value.has_value());
}

TEST_F(NasConnect, SavingOtherSettingsOrSwitchingOffDropsTheSession) {
    configure();
    connect();
    Json same = nas_input(nas.port());
    same["showRootLabel"] = true;
    ASSERT_TRUE(call(cmd_save_nas_connection, Json{{"input", same}, {"password", nullptr}}).value);
    // A change to showRootLabel alone keeps the session, while a different remote path drops it.
    EXPECT_TRUE(holds_session(t));  // only the label changed
    auto moved = call(cmd_save_nas_connection, Json{{"input", nas_input(nas.port(), "/other")}, {"password", nullptr}});
    ASSERT_TRUE(moved.value);
    EXPECT_EQ((*moved.value)["connected"], false);
    connect();
    auto off = call(cmd_set_nas_enabled, Json{{"enabled", false}});
    ASSERT_TRUE(off.value);
    EXPECT_EQ((*off.value)["connected"], false);
    // Switching off drops the session but leaves the stored password.
    EXPECT_EQ(stored_password(t), "pw");  // switching off keeps the password
}

TEST_F(NasConnect, HostileDiscoveryFallsBackToEntryCgi) {
    configure();
    // A discovered API path that is an absolute URL, protocol-relative, or climbing with ".." is
    // ignored in favour of entry.cgi.
    for (std::string hostile : {"https://other.example/x", "//other.example/x", "../x"}) {
        SCOPED_TRACE(hostile);
        nas.set_api_path(hostile);
        nas.server().clear_requests();
        connect();
        auto listed = call(cmd_list_nas_dir, Json{{"query", list_query()}});
        ASSERT_TRUE(listed.value) << listed.describe();
        auto reqs = nas.requests();
        ASSERT_EQ(reqs.size(), 3u);  // login, discovery, listing: all to this fake
        EXPECT_EQ(reqs[2].path, "/webapi/entry.cgi");
    }
    // An unanswerable discovery (an error envelope, an HTML page) also means entry.cgi.
    nas.set_api_path("");
    connect();
    EXPECT_TRUE(call(cmd_list_nas_dir, Json{{"query", list_query()}}).value);

    // A plain relative path is used as given.
    nas.set_api_path("FileStation/entry.cgi");
    connect();
    // Requests are cleared after connect, and the only request left is the listing. Discovery is
    // therefore part of connect, and the listing uses its result.
    nas.server().clear_requests();
    call(cmd_list_nas_dir, Json{{"query", list_query()}});
    ASSERT_EQ(nas.requests().size(), 1u);
    EXPECT_EQ(nas.requests()[0].path, "/webapi/FileStation/entry.cgi");
    // The next connect discovers again. An HTML discovery reply replaces the earlier
    // "FileStation/entry.cgi" with entry.cgi.
    nas.server().on("GET", "query.cgi", FakeReply::html());
    connect();
    nas.server().clear_requests();
    EXPECT_TRUE(call(cmd_list_nas_dir, Json{{"query", list_query()}}).value);
    EXPECT_EQ(nas.requests().at(0).path, "/webapi/entry.cgi");
}

TEST(NasCertificate, SelfSignedIsPinnedExplicitly) {
    RecordedPauses pauses;
    TestAppState t;
    const TestPki self = make_self_signed_pki();
    FakeNas nas({&self});
    nas.add_account("admin", "pw");
    nas.add_folder("/photo");
    auto save = [&](std::optional<std::string> pin) {
        Json input = nas_input(nas.port());
        if (pin) input["certificatePin"] = *pin;
        auto r = call_command(cmd_save_nas_connection, t.app(), Json{{"input", input}, {"password", "pw"}});
        ASSERT_TRUE(r.value) << r.describe();
    };
    save(std::nullopt);
    // With no pin saved, the self-signed certificate is refused before any login.
    auto untrusted = call_command(cmd_nas_connect, t.app(), Json{{"password", nullptr}, {"otp", nullptr}});
    ASSERT_EQ(untrusted.code(), "nasCertificateUntrusted") << untrusted.describe();
    const std::string pin = public_key_pin(self.cert_pem);
    ASSERT_TRUE(untrusted.error->detail);
    // The detail quotes the server's public-key pin so the user can save it.
    EXPECT_NE(untrusted.error->detail->find("(public key " + pin + ")"), std::string::npos) << *untrusted.error->detail;
    EXPECT_EQ(nas.logins(), 0u);  // neither the handshake nor the probe sent anything

    // The test command reports the same, and succeeds with the pin.
    Json input = nas_input(nas.port());
    // The test command applies the same certificate rule, and the pin in its input is enough to
    // pass.
    auto tested = call_command(cmd_test_nas_connection, t.app(),
                               Json{{"input", input}, {"password", "pw"}, {"otp", nullptr}});
    EXPECT_EQ(tested.code(), "nasCertificateUntrusted");
    input["certificatePin"] = pin;
    tested = call_command(cmd_test_nas_connection, t.app(), Json{{"input", input}, {"password", "pw"}, {"otp", nullptr}});
    ASSERT_TRUE(tested.value) << tested.describe();

    save(pin);
    auto status = call_command(cmd_nas_status, t.app(), Json::object());
    // The saved pin comes back unchanged in the status.
    EXPECT_EQ((*status.value)["connection"]["certificatePin"], pin);
    auto connected = call_command(cmd_nas_connect, t.app(), Json{{"password", nullptr}, {"otp", nullptr}});
    ASSERT_TRUE(connected.value) << connected.describe();

    // Another certificate with the old pin is refused again, with its own key.
    const TestPki other = make_self_signed_pki();
    FakeNas replaced({&other});
    replaced.add_account("admin", "pw");
    Json moved = nas_input(replaced.port());
    moved["certificatePin"] = pin;
    // (Another port is another account: it needs its password again.)
    ASSERT_TRUE(call_command(cmd_save_nas_connection, t.app(), Json{{"input", moved}, {"password", "pw"}}).value);
    auto refused = call_command(cmd_nas_connect, t.app(), Json{{"password", nullptr}, {"otp", nullptr}});
    ASSERT_EQ(refused.code(), "nasCertificateUntrusted") << refused.describe();
    // The refusal quotes the new certificate's key, not the saved pin.
    EXPECT_NE(refused.error->detail->find(public_key_pin(other.cert_pem)), std::string::npos);
    EXPECT_EQ(replaced.logins(), 0u);

    // A malformed pin never reaches curl.
    moved["certificatePin"] = pin + ";sha256//x";
    EXPECT_EQ(call_command(cmd_save_nas_connection, t.app(), Json{{"input", moved}, {"password", nullptr}}).code(),
              "invalidRequestData");
}

TEST_F(NasConnect, AClosedPortIsUnreachable) {
    // The FakeNas is destroyed at the end of the block. Its port is then free, and nothing listens
    // there.
    int closed;
    {
        FakeNas gone;
        closed = gone.port();
    }
    auto r = call(cmd_test_nas_connection, Json{{"input", nas_input(closed)}, {"password", "pw"}, {"otp", nullptr}});
    EXPECT_EQ(r.code(), "nasUnreachable") << r.describe();
}

TEST_F(NasConnect, ConnectionTestUsesTheStoredPasswordOnlyForTheSavedHost) {
    configure();
    auto test = [&](Json input, Json password) {
        return call(cmd_test_nas_connection, Json{{"input", input}, {"password", password}, {"otp", nullptr}});
    };
    auto same = test(nas_input(nas.port(), "/photo", "127.0.0.1", " admin "), nullptr);
    ASSERT_TRUE(same.value) << same.describe();
    EXPECT_EQ(same.value->dump(), R"({"status":"connected"})");
    // A successful connection test keeps no session.
    EXPECT_FALSE(holds_session(t));

    FakeNas other;
    other.add_account("admin", "pw");
    other.add_folder("/photo");
    EXPECT_EQ(test(nas_input(other.port()), nullptr).code(), "nasPasswordMissing");
    EXPECT_EQ(test(nas_input(nas.port(), "/photo", "localhost"), nullptr).code(), "nasPasswordMissing");
    EXPECT_EQ(test(nas_input(nas.port(), "/photo", "127.0.0.1", "root"), nullptr).code(), "nasPasswordMissing");
    EXPECT_EQ(other.logins(), 0u);
    // A typed password may go anywhere; a missing root fails the test.
    EXPECT_TRUE(test(nas_input(other.port()), "pw").value);
    EXPECT_EQ(test(nas_input(other.port(), "/missing"), "pw").code(), "pathNotFound");
    EXPECT_EQ(stored_password(t), "pw");
}

TEST_F(NasConnect, ExpiredSessionLogsInOnceAndRepeats) {
    configure();
    connect();
    nas.expire_sessions();
    auto listed = call(cmd_list_nas_dir, Json{{"query", list_query()}});
    ASSERT_TRUE(listed.value) << listed.describe();
    // Two logins in total: the first connect and one renewal, with no pause before repeating the
    // listing.
    EXPECT_EQ(nas.logins(), 2u);
    EXPECT_TRUE(pauses.pauses.empty());

    // A NAS that wants a code now: the renewal ends as an expired session.
    nas.expire_sessions();
    nas.require_otp("1");
    // A renewal that now needs a code ends as nasSessionExpired rather than asking for one.
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query()}}).code(), "nasSessionExpired");
}

TEST_F(NasConnect, UnreachableRenewalWaitsTwiceThenGivesUp) {
    configure();
    connect();
    nas.expire_sessions();
    // Only log text written after this offset is searched, so older lines cannot satisfy the
    // checks.
    const std::size_t log_before = log_text().size();
    // Every later login breaks off at the transport level (the reply is cut).
    FakeReply cut = FakeReply::json(200, Json{{"success", true}, {"data", {{"sid", "never"}}}});
    cut.cut_after = 3;
    nas.server().on("POST", "auth.cgi", cut);

    auto r = call(cmd_list_nas_dir, Json{{"query", list_query()}});
    EXPECT_EQ(r.code(), "nasUnreachable") << r.describe();
    // Three renewal attempts with two pauses between them, 200 ms then 400 ms. Only attempts 1 and
    // 2 log a retry line; the third failure ends the command as nasUnreachable.
    EXPECT_EQ(nas.logins(), 4u);  // the first connect and three renewals
    ASSERT_EQ(pauses.pauses.size(), 2u);
    EXPECT_EQ(pauses.pauses[0], std::chrono::milliseconds(200));
    EXPECT_EQ(pauses.pauses[1], std::chrono::milliseconds(400));
    std::string log = log_text().substr(log_before);
    EXPECT_NE(log.find("a NAS újra-bejelentkezés átmeneti hibán elakadt attempt=1 code=nasUnreachable"),
              std::string::npos) << log;
    EXPECT_NE(log.find("attempt=2 code=nasUnreachable"), std::string::npos) << log;
    EXPECT_EQ(log.find("attempt=3"), std::string::npos) << log;
}

TEST_F(NasConnect, UntrustedOrRefusedRenewalIsNotRetried) {
    configure();
    connect();
    nas.expire_sessions();
    // A login refused with NAS error code 400 maps to invalidCredentials. It is not retried: two
    // logins in total and no pause.
    nas.server().on("POST", "auth.cgi", FakeReply::json(200, Json{{"success", false}, {"error", {{"code", 400}}}}));
    EXPECT_EQ(call(cmd_list_nas_dir, Json{{"query", list_query()}}).code(), "invalidCredentials");
    EXPECT_EQ(nas.logins(), 2u);
    EXPECT_TRUE(pauses.pauses.empty());
}

TEST_F(NasConnect, LoginReplyTable) {
    ASSERT_TRUE(call(cmd_save_nas_connection, Json{{"input", nas_input(nas.port())}, {"password", nullptr}}).value);
    // HTML gives responseNotJson, and malformed JSON sent as application/json gives
    // unexpectedResponse. A success without data.sid gives unknownServerData. Codes 401, 402/407,
    // 119 and 599 map to their own codes. HTTP 500 with a sid still connects, so the reply body
    // decides, not the status.
    const std::pair<FakeReply, std::string> cases[] = {
        {FakeReply::html(500), "responseNotJson"},
        {FakeReply::text(200, "{\"success\":true,}", "application/json"), "unexpectedResponse"},
        {FakeReply::json(200, Json{{"success", true}}), "unknownServerData"},
        {FakeReply::json(200, Json::object()), "unknownServerData"},
        {FakeReply::json(200, Json{{"success", false}, {"error", {{"code", 401}}}}), "nasAccountDisabled"},
        {FakeReply::json(200, Json{{"success", false}, {"error", {{"code", 402}}}}), "nasPermissionDenied"},
        {FakeReply::json(200, Json{{"success", false}, {"error", {{"code", 119}}}}), "nasSessionExpired"},
        {FakeReply::json(200, Json{{"success", false}, {"error", {{"code", 407}}}}), "nasPermissionDenied"},
        {FakeReply::json(200, Json{{"success", false}, {"error", {{"code", 599}}}}), "nasOperationFailed"},
        {FakeReply::json(500, Json{{"success", true}, {"data", {{"sid", "s"}}}}), "connected"},
    };
    for (const auto& [reply, expected] : cases) {
        nas.server().on("POST", "auth.cgi", reply);
        auto r = call(cmd_nas_connect, Json{{"password", "pw"}, {"otp", nullptr}});
        // Successes are compared by their status and failures by their code, so both fit one table
        // column.
        EXPECT_EQ(r.value ? (*r.value)["status"].get<std::string>() : r.code(), expected) << reply.body;
    }
}

}  // namespace
}  // namespace palvoria::testing
