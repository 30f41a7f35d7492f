// The four profile commands against a real SQLite file, the in-memory secret
// store and the session slot.
#include <gtest/gtest.h>

#include "api/server_session.h"
#include "support/app_state_fixture.h"

namespace palvoria {
namespace {

using testing::call_command;
using testing::CallResult;
using testing::TestAppState;

// `capacity` left out: the key is absent.
Json input(std::string name, std::string url, std::string user, Json capacity = Json(Json::value_t::discarded)) {
    // Each field the command reads is set from its own parameter. The capacity key is written only
    // when the default-argument sentinel was replaced, so 0, -1, 1.5 or a string all reach the
    // command's own decoding and validation.
    Json j = Json::object();
    j["name"] = std::move(name);
    j["baseUrl"] = std::move(url);
    j["username"] = std::move(user);
    if (!capacity.is_discarded()) j["diskCapacityBytes"] = std::move(capacity);
    return j;
}

// Nests the profile under "input", the argument shape create and update both take; update and
// remove add "id" beside it themselves.
Json args_with_input(Json in) {
    Json a = Json::object();
    a["input"] = std::move(in);
    return a;
}

class ProfileCommands : public ::testing::Test {
protected:
    // Every helper goes through call_command, whose CallResult tells apart a value, a command
    // error with a code, and an args_error from argument decoding, so each test can check which
    // stage answered.
    CallResult create(Json in) { return call_command(cmd_create_profile, t.app(), args_with_input(std::move(in))); }
    // The expectation is non-fatal, so a failed create records why and returns an empty id instead
    // of aborting. The default address and user make profiles share an endpoint unless a test
    // passes its own.
    std::string create_ok(std::string name, std::string url = "sf.example", std::string user = "admin@example.org") {
        auto r = create(input(name, url, user));
        EXPECT_TRUE(r.value) << r.describe();
        return r.value ? (*r.value)["id"].get<std::string>() : std::string();
    }
    CallResult update(std::string id, Json in) {
        Json a = Json::object();
        a["id"] = std::move(id);
        a["input"] = std::move(in);
        return call_command(cmd_update_profile, t.app(), std::move(a));
    }
    CallResult remove(std::string id) {
        Json a = Json::object();
        a["id"] = std::move(id);
        return call_command(cmd_delete_profile, t.app(), std::move(a));
    }
    // On a failed listing the expectation records the reason and a null Json comes back for the
    // caller's checks to trip over.
    Json list() {
        auto r = call_command(cmd_list_profiles, t.app(), Json::object());
        EXPECT_TRUE(r.value) << r.describe();
        return r.value.value_or(Json());
    }
    // A session of `id` in the slot (its client is never used here) and a
    // stored token.
    void connect_fake(const std::string& id) {
        // Dereferences the parse result unchecked, so id must be a valid UUID such as one
        // create_ok returned.
        Uuid uuid = *Uuid::parse(id);
        auto client = ApiClient::create("https://127.0.0.1:9/", "T");
        // ASSERT inside a void helper only returns from the helper; the calling test keeps running
        // with the slot unchanged.
        ASSERT_TRUE(client.ok());
        // The slot has its own mutex, held here across both the session write and the token write.
        std::lock_guard lock(t.app().server_session->mutex);
        // Only the last member, the profile UUID, matters to these tests: t.session_profile()
        // reports it.
        t.app().server_session->value = ServerSession{client.value(), {}, {11, 0, 0}, Edition::Ce, uuid};
        ASSERT_TRUE(t.memory_secrets()->set(uuid, "token-" + id).ok());
    }
    // A store error and a missing entry both read as false, so this must not be called while
    // fail_with is active.
    bool has_token(const std::string& id) {
        auto v = t.memory_secrets()->get(*Uuid::parse(id));
        return v.ok() && v.value().has_value();
    }

    TestAppState t;
};

// Labels are created out of order and one has surrounding spaces, so the listing must trim labels
// and sort them case-insensitively: "A", then "b", then "c".
TEST_F(ProfileCommands, ListsByLabelIgnoringCaseWithTheSevenKeys) {
    EXPECT_EQ(list(), Json::array());
    create_ok("  b  ", "b.example");
    create_ok("A", "a.example");
    create_ok("c", "c.example");
    Json all = list();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["name"], "A");
    EXPECT_EQ(all[1]["name"], "b");
    EXPECT_EQ(all[2]["name"], "c");

    // Key order is compared too, so the Json type keeps insertion order and the command must emit
    // exactly these seven keys in this sequence.
    std::vector<std::string> keys;
    for (const auto& [k, v] : all[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "baseUrl", "username", "lastConnectedAt",
                                              "diskCapacityBytes", "statsRangeDays"}));
    // The bare host "a.example" is stored normalised, with https added and a trailing slash.
    EXPECT_EQ(all[0]["baseUrl"], "https://a.example/");
    EXPECT_EQ(all[0]["lastConnectedAt"], nullptr);
    EXPECT_EQ(all[0]["diskCapacityBytes"], nullptr);
    EXPECT_EQ(all[0]["statsRangeDays"], 30);
    std::string id = all[0]["id"];
    // 36 characters is the hyphenated UUID form; the round trip through parse shows the id is
    // already in canonical to_string form.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(Uuid::parse(id)->to_string(), id);
    // created_at is filled in the row even though the listing does not return it.
    EXPECT_TRUE(t.query_text("SELECT created_at FROM profiles WHERE id = ?1", {id}).has_value());
}

TEST_F(ProfileCommands, CreateKeepsCapacityExceptZero) {
    // A capacity of 0 is stored as SQL NULL and reported as null. 4,000,000,000,000 is beyond 32
    // bits and survives, so the column keeps 64-bit values.
    auto zero = create(input("zero", "z.example", "u", 0));
    ASSERT_TRUE(zero.value) << zero.describe();
    EXPECT_EQ((*zero.value)["diskCapacityBytes"], nullptr);
    auto big = create(input("big", "b.example", "u", 4'000'000'000'000ULL));
    ASSERT_TRUE(big.value) << big.describe();
    EXPECT_EQ((*big.value)["diskCapacityBytes"], 4'000'000'000'000ULL);
    EXPECT_EQ(t.query_text("SELECT typeof(disk_capacity_bytes) FROM profiles WHERE name = 'zero'"), "null");
}

TEST_F(ProfileCommands, DuplicatesAreRefused) {
    create_ok("Main", "sf.example", "admin");
    // The same label with a different address is still refused.
    EXPECT_EQ(create(input("Main", "other.example", "admin")).code(), "duplicateProfile");
    // The same endpoint written another way.
    EXPECT_EQ(create(input("Second", "HTTPS://SF.example:443", "admin")).code(), "duplicateProfile");
    // Labels differing in case, and user names differing in case, may coexist.
    create_ok("main", "other.example", "admin");
    // The same address and label rules with "Admin" in place of "admin" count as a different
    // profile, leaving three: Main, main and Third.
    create_ok("Third", "sf.example", "Admin");
    EXPECT_EQ(list().size(), 3u);
}

TEST_F(ProfileCommands, ValidationOrderAndArgumentErrors) {
    // Each row fixes one more field, so the order of checks is label, then user name, then
    // address, then scheme, then credentials; an all-blank input reports the label first.
    EXPECT_EQ(create(input(" ", " ", " ")).code(), "emptyProfileName");
    EXPECT_EQ(create(input("n", " ", " ")).code(), "emptyUsername");
    EXPECT_EQ(create(input("n", " ", "u")).code(), "emptyAddress");
    EXPECT_EQ(create(input("n", "http://x", "u")).code(), "insecureUrl");
    EXPECT_EQ(create(input("n", "https://u:p@x", "u")).code(), "addressContainsCredentials");

    struct BadInput {
        Json value;
        std::string fragment;
    };
    // These fail while the arguments are decoded, before any profile rule runs, so they come back
    // as args_error carrying a decoder message fragment. 2^63, one past the signed 64-bit maximum,
    // gets the i64 fragment even though it fits in u64.
    const BadInput bad[] = {
        {input("n", "x", "u", -1), "expected u64"},
        {input("n", "x", "u", 1.5), "expected u64"},
        {input("n", "x", "u", 9'223'372'036'854'775'808ULL), "expected i64"},
        {input("n", "x", "u", "5"), "expected u64"},
        {Json::array(), "struct ProfileInput"},
        {Json("x"), "struct ProfileInput"},
        {Json{{"name", "n"}, {"baseUrl", "x"}}, "missing field `username`"},
    };
    for (const auto& b : bad) {
        auto r = create(b.value);
        ASSERT_TRUE(r.args_error) << b.value.dump() << " gave " << r.describe();
        EXPECT_NE(r.args_error->find(b.fragment), std::string::npos) << *r.args_error;
    }
    // None of the refused calls left a row behind.
    EXPECT_EQ(list(), Json::array());
}

TEST_F(ProfileCommands, RetargetingDropsTokenAndSessionOthersKeepThem) {
    std::string p = create_ok("P", "sf.example", "admin@example.org");
    // Sets two columns that ProfileInput does not carry, so the later listing shows whether an
    // update preserves them.
    t.exec("UPDATE profiles SET stats_range_days = 90, last_connected_at = '2024-05-01T08:00:00+00:00' WHERE id = ?1",
           {p});
    connect_fake(p);

    struct Edit {
        std::string what;
        Json in;
        bool keeps;
    };
    // The edits run in sequence on one profile. A fully spelled address normalises to the stored
    // one and is no retarget. Only the last edit, which changes just the case of the user name,
    // counts as a retarget and drops both token and session.
    const Edit edits[] = {
        {"label only", input("P renamed", "sf.example", "admin@example.org"), true},
        {"capacity only", input("P renamed", "sf.example", "admin@example.org", 500), true},
        {"same address spelled fully", input("P renamed", "https://sf.example/", "admin@example.org", 500), true},
        {"user name case", input("P renamed", "https://sf.example/", "Admin@example.org", 500), false},
    };
    for (const auto& e : edits) {
        auto r = update(p, e.in);
        ASSERT_TRUE(r.value) << e.what << ": " << r.describe();
        EXPECT_EQ(has_token(p), e.keeps) << e.what;
        EXPECT_EQ(t.session_profile().has_value(), e.keeps) << e.what;
    }
    // After all four edits the edited fields hold their last values, while stats_range_days and
    // last_connected_at, written directly earlier, are unchanged.
    auto last = list()[0];
    EXPECT_EQ(last["username"], "Admin@example.org");
    EXPECT_EQ(last["name"], "P renamed");
    EXPECT_EQ(last["diskCapacityBytes"], 500);
    EXPECT_EQ(last["statsRangeDays"], 90);
    EXPECT_EQ(last["lastConnectedAt"], "2024-05-01T08:00:00+00:00");
}

TEST_F(ProfileCommands, EditingAnotherProfileLeavesTheSessionAlone) {
    std::string a = create_ok("A", "a.example");
    std::string b = create_ok("B", "b.example");
    connect_fake(a);
    ASSERT_TRUE(t.memory_secrets()->set(*Uuid::parse(b), "tb").ok());
    // Retargeting b drops only b's token; a's token and the session slot holding a stay.
    ASSERT_TRUE(update(b, input("B", "b2.example", "admin@example.org")).value);
    EXPECT_FALSE(has_token(b));
    EXPECT_TRUE(has_token(a));
    EXPECT_EQ(t.session_profile(), Uuid::parse(a));
}

TEST_F(ProfileCommands, FailedRetargetStillDropsTokenAndSession) {
    create_ok("Taken", "t.example");
    std::string p = create_ok("P", "p.example");
    connect_fake(p);
    // The new label collides with "Taken", yet the token and session are already cleared when the
    // update is refused; the row keeps its old base_url.
    auto r = update(p, input("Taken", "moved.example", "admin@example.org"));
    EXPECT_EQ(r.code(), "duplicateProfile") << r.describe();
    EXPECT_FALSE(has_token(p));
    EXPECT_FALSE(t.session_profile());
    EXPECT_EQ(t.query_text("SELECT base_url FROM profiles WHERE id = ?1", {p}), "https://p.example/");
}

TEST_F(ProfileCommands, UpdateFailures) {
    std::string p = create_ok("P", "p.example");
    connect_fake(p);
    // A secret store that refuses the delete stops the retarget with nothing changed.
    t.memory_secrets()->fail_with("locked");
    auto refused = update(p, input("P", "q.example", "admin@example.org"));
    EXPECT_EQ(refused.code(), "keyringError") << refused.describe();
    // The failure is lifted before the checks, otherwise has_token's own read would fail and
    // report false.
    t.memory_secrets()->fail_with(std::nullopt);
    EXPECT_TRUE(has_token(p));
    EXPECT_TRUE(t.session_profile());
    EXPECT_EQ(t.query_text("SELECT base_url FROM profiles WHERE id = ?1", {p}), "https://p.example/");

    // A well-formed unknown id and an unparsable id both give profileNotFound.
    EXPECT_EQ(update(Uuid::random_v4().to_string(), input("X", "x.example", "u")).code(), "profileNotFound");
    EXPECT_EQ(update("not-a-uuid", input("X", "x.example", "u")).code(), "profileNotFound");
    // For a known id, update applies the same field validation as create.
    EXPECT_EQ(update(p, input("", "x.example", "u")).code(), "emptyProfileName");
    // Other UUID spellings name the same profile.
    std::string upper = p;
    // Upper-casing the id and wrapping it in braces still finds the profile, and the response
    // echoes the canonical form p.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto braced = update("{" + upper + "}", input("P2", "p.example", "admin@example.org"));
    ASSERT_TRUE(braced.value) << braced.describe();
    EXPECT_EQ((*braced.value)["id"], p);
}

TEST_F(ProfileCommands, DeleteEndsItsSessionAndToken) {
    std::string a = create_ok("A", "a.example");
    std::string b = create_ok("B", "b.example");
    connect_fake(a);
    // Deleting a profile other than the connected one leaves the session in place.
    ASSERT_TRUE(remove(b).value);
    EXPECT_EQ(t.session_profile(), Uuid::parse(a));
    auto r = remove(a);
    ASSERT_TRUE(r.value) << r.describe();
    // A successful delete returns JSON null.
    EXPECT_EQ(*r.value, nullptr);
    EXPECT_FALSE(t.session_profile());
    EXPECT_FALSE(has_token(a));
    EXPECT_EQ(list(), Json::array());
    // With the slot empty, client_from_state fails with NotConnectedToServer.
    auto client = client_from_state(t.app());
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().kind(), ErrorKind::NotConnectedToServer);
}

TEST_F(ProfileCommands, DeleteFailures) {
    // An unknown id still loses any secret stored under it.
    Uuid ghost = Uuid::random_v4();
    ASSERT_TRUE(t.memory_secrets()->set(ghost, "stale").ok());
    EXPECT_EQ(remove(ghost.to_string()).code(), "profileNotFound");
    // The store holds no entries afterwards, so the secret was removed even though no row matched.
    EXPECT_EQ(t.memory_secrets()->size(), 0u);
    EXPECT_EQ(remove("not-a-uuid").code(), "profileNotFound");

    // A malformed id names no profile: it is quoted, and cut when long.
    struct Malformed {
        std::string id;
        std::string detail;
    };
    // The detail is the id quoted, with quote, backslash and newline escaped. A 100000-character
    // id is cut to its first 300 characters followed by an ellipsis inside the quotes.
    const Malformed malformed[] = {
        {"not-a-uuid", "\"not-a-uuid\""},
        {"a\"b\\c\n", "\"a\\\"b\\\\c\\n\""},
        {std::string(100000, '7'), "\"" + std::string(300, '7') + "\u2026\""},
    };
    for (const auto& m : malformed) {
        auto r = remove(m.id);
        ASSERT_TRUE(r.error) << r.describe();
        EXPECT_EQ(r.error->code, "profileNotFound");
        EXPECT_EQ(r.error->detail, m.detail);
        // The message is a fixed prefix followed by the same detail.
        EXPECT_EQ(r.error->message, "nincs ilyen profil: " + m.detail);
    }

    // A refused secret delete keeps the row, but the session is gone already.
    std::string p = create_ok("P", "p.example");
    connect_fake(p);
    t.memory_secrets()->fail_with("locked");
    EXPECT_EQ(remove(p).code(), "keyringError");
    t.memory_secrets()->fail_with(std::nullopt);
    // The session is gone even though the delete was refused, and the listing still holding one
    // row shows the row was kept.
    EXPECT_FALSE(t.session_profile());
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(ProfileCommands, StoredRowsAreReadStrictlyAndToleratedWhereOdd) {
    // Writes rows directly, bypassing the commands, so any storage class can be put in a column;
    // last_connected_at defaults to NULL.
    auto insert = [&](std::string name, SqlValue created, SqlValue capacity, SqlValue stats, SqlValue last = nullptr) {
        t.exec("INSERT INTO profiles (id, name, base_url, username, created_at, last_connected_at, "
               "disk_capacity_bytes, stats_range_days) VALUES (?1, ?2, ?3, 'u', ?4, ?5, ?6, ?7)",
               {Uuid::random_v4().to_string(), name, "https://" + name + ".example/", created, last, capacity,
                stats});
    };
    // Row a stores capacity -1 and range 14: the listing reports null and the default 30. Its
    // timestamp, 10:00:00.5 at +02:00, is shifted to UTC with a millisecond fraction:
    // 08:00:00.500+00:00.
    insert("a", "2024-01-01T00:00:00+02:00", std::int64_t{-1}, std::int64_t{14},
           "2024-05-01T10:00:00.5+02:00");
    insert("b", "2024-01-01T00:00:00Z", std::int64_t{0}, std::int64_t{7});
    insert("c", "2024-01-01T00:00:00+00:00", nullptr, std::int64_t{90});
    Json all = list();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["diskCapacityBytes"], nullptr);
    EXPECT_EQ(all[0]["statsRangeDays"], 30);
    EXPECT_EQ(all[0]["lastConnectedAt"], "2024-05-01T08:00:00.500+00:00");
    // A 0 written directly is reported as 0, unlike create, which turns 0 into null.
    EXPECT_EQ(all[1]["diskCapacityBytes"], 0);
    EXPECT_EQ(all[1]["statsRangeDays"], 7);
    EXPECT_EQ(all[2]["statsRangeDays"], 90);

    // Column affinity turns numeric text into numbers, so odd storage
    // classes are written as text that is no number, a real, or a blob.
    struct BadRow {
        std::string set;
        std::string code;
    };
    // A value of the wrong storage class gives databaseError; a value of the right class that does
    // not parse (date text, a space-separated timestamp, a malformed id) gives internalError.
    const BadRow bad[] = {
        {"disk_capacity_bytes = 1.5", "databaseError"},
        {"disk_capacity_bytes = 'lots'", "databaseError"},
        {"stats_range_days = x'07'", "databaseError"},
        {"created_at = x'00'", "databaseError"},
        {"last_connected_at = x'05'", "databaseError"},
        {"created_at = 'yesterday'", "internalError"},
        {"last_connected_at = '2024-05-01 08:00:00'", "internalError"},
        {"id = 'not-a-uuid'", "internalError"},
    };
    for (const auto& b : bad) {
        // Each bad row is inserted fresh and deleted after its listing, so every listing holds
        // exactly one bad row and fails on it.
        insert("z", "2024-01-01T00:00:00+00:00", nullptr, std::int64_t{30});
        t.exec("UPDATE profiles SET " + b.set + " WHERE name = 'z'");
        auto r = call_command(cmd_list_profiles, t.app(), Json::object());
        EXPECT_EQ(r.code(), b.code) << b.set << ": " << r.describe();
        t.exec("DELETE FROM profiles WHERE name = 'z'");
    }
    auto bad_real = [&] {
        insert("z", "2024-01-01T00:00:00+00:00", 1.5, std::int64_t{30});
        return call_command(cmd_list_profiles, t.app(), Json::object());
    }();
    ASSERT_TRUE(bad_real.error);
    // The detail names the zero-based column index 6 of the listing query's result.
    EXPECT_EQ(bad_real.error->detail, "Invalid column type Real at index: 6, name: disk_capacity_bytes");
}

TEST_F(ProfileCommands, AddressesWithAQueryOrFragmentAreRefusedAtCreateAndUpdate) {
    const std::string p = create_ok("P", "p.example");
    // Each detail shows the address trimmed and cut before its query or fragment; a bare address
    // is shown without an added scheme.
    const std::pair<std::string, std::string> cases[] = {
        {"https://host/?x=1", "https://host/ (a server address has no query or fragment)"},
        {"https://host/#a", "https://host/ (a server address has no query or fragment)"},
        {"host/sf?", "host/sf (a server address has no query or fragment)"},
        {" https://host:8443/sf/?token=secret#frag ", "https://host:8443/sf/ (a server address has no query or fragment)"},
    };
    // Every address is refused the same way by create and by update; afterwards one profile
    // remains and its base_url is unchanged.
    for (const auto& [address, detail] : cases) {
        auto created = create(input("Q", address, "u"));
        ASSERT_TRUE(created.error) << address << ": " << created.describe();
        EXPECT_EQ(created.error->code, "invalidUrl") << address;
        EXPECT_EQ(created.error->detail, detail) << address;
        auto updated = update(p, input("P", address, "admin@example.org"));
        ASSERT_TRUE(updated.error) << address << ": " << updated.describe();
        EXPECT_EQ(updated.error->code, "invalidUrl") << address;
        EXPECT_EQ(updated.error->detail, detail) << address;
    }
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(t.query_text("SELECT base_url FROM profiles WHERE id = ?1", {p}), "https://p.example/");
}

}  // namespace
}  // namespace palvoria
