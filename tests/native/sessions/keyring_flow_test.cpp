// The whole flow against the real Secret Service (gnome-keyring on the
// private bus of scripts/test-env.sh): sign in, disconnect, connect with the
// stored token, sign out.
#include <gtest/gtest.h>

#include "support/app_state_fixture.h"
#include "support/fake_seafile.h"

namespace palvoria {
namespace {

using testing::call_command;
using testing::FakeReply;
using testing::FakeSeafile;
using testing::TestAppState;

TEST(KeyringFlow, SignInDisconnectConnectSignOut) {
    // The real Secret Service store is shared between the app state and this test, so the test can
    // read what the app wrote and a leftover entry would outlive the run.
    auto keyring = std::make_shared<SecretServiceStore>();
    TestAppState t(keyring);
    FakeSeafile f;
    f.server_info("12.0.3", {"seafile-pro"});
    f.admin_probe(200);
    f.account_info("admin@example.org");
    // Every sign-in reply hands out the same token, which the test later expects both in the
    // keyring and in the Authorization header of the reconnect.
    f.on("POST", "api2/auth-token/", FakeReply::json(200, Json{{"token", "KEYRING-TOKEN"}}));

    Json in{{"name", "Keyring"}, {"baseUrl", f.base_url()}, {"username", "admin@example.org"}};
    auto created = call_command(cmd_create_profile, t.app(), Json{{"input", in}});
    ASSERT_TRUE(created.value) << created.describe();
    std::string id = (*created.value)["id"];
    Uuid key = *Uuid::parse(id);
    // The destructor runs when the test body ends, including an early return from a failed ASSERT,
    // so the keyring entry for this profile is removed either way; the result is ignored because
    // sign out may already have removed it.
    struct Cleanup {
        std::shared_ptr<SecretServiceStore> store;
        Uuid key;
        ~Cleanup() { (void)store->remove(key); }
    } cleanup{keyring, key};

    auto connect = [&] { return call_command(cmd_connect, t.app(), Json{{"profileId", id}}); };
    // No token is stored yet, so the first connect can only ask for credentials.
    auto first = connect();
    ASSERT_TRUE(first.value) << first.describe();
    EXPECT_EQ((*first.value)["status"], "needsCredentials");

    auto signed_in = call_command(cmd_authenticate, t.app(), Json{{"profileId", id}, {"password", "pw"}});
    ASSERT_TRUE(signed_in.value) << signed_in.describe();
    EXPECT_EQ((*signed_in.value)["status"], "connected");
    // The token must be stored under the profile's id, the same key connect reads from.
    auto stored = keyring->get(key);
    ASSERT_TRUE(stored.ok()) << error_message(stored.error());
    EXPECT_EQ(stored.value(), "KEYRING-TOKEN");

    ASSERT_TRUE(call_command(cmd_disconnect, t.app(), Json::object()).value);
    EXPECT_FALSE(t.session_profile());
    // Requests are cleared so that last_request is the reconnect's last call; the "pro" edition
    // comes from the "seafile-pro" feature scripted above.
    f.clear_requests();
    auto again = connect();
    ASSERT_TRUE(again.value) << again.describe();
    EXPECT_EQ((*again.value)["status"], "connected");
    EXPECT_EQ((*again.value)["edition"], "pro");
    EXPECT_EQ(f.last_request().header("Authorization"), "Token KEYRING-TOKEN");

    ASSERT_TRUE(call_command(cmd_sign_out, t.app(), Json::object()).value);
    // After sign out the lookup still succeeds but holds no value: a missing entry is not an
    // error.
    auto gone = keyring->get(key);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone.value());
    f.clear_requests();
    auto after = connect();
    ASSERT_TRUE(after.value) << after.describe();
    EXPECT_EQ((*after.value)["status"], "needsCredentials");
    // Zero requests shows that connect decided from the missing token alone, without asking the
    // server.
    EXPECT_EQ(f.request_count(), 0u);
}

}  // namespace
}  // namespace palvoria
