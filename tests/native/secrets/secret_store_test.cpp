// Runs against the real Secret Service (gnome-keyring on the private bus that
// scripts/test-env.sh sets up).
#include "secrets/secret_store.h"

#include <libsecret/secret.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/identity.h"
#include "support/child_process.h"
#include "support/driver.h"

namespace palvoria {
namespace {

// One attribute name and value pair of a Secret Service item.
struct Attr {
    std::string name;
    std::string value;
};

// Items of the default service matching exactly these attributes.
std::vector<SecretItem*> find_items(const std::vector<Attr>& attrs) {
    // The table borrows pointers into the attrs strings and owns neither key nor value, so attrs
    // must outlive the search; the table is released right after it.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& a : attrs) {
        g_hash_table_insert(table, const_cast<char*>(a.name.c_str()), const_cast<char*>(a.value.c_str()));
    }
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match rather than only the first, and SECRET_SEARCH_UNLOCK
    // unlocks the items, so duplicates can be counted. Each returned item is a reference the
    // caller must release; g_list_free frees only the list nodes.
    GList* list = secret_service_search_sync(nullptr, nullptr, table,
                                             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                             nullptr, &error);
    g_hash_table_unref(table);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    std::vector<SecretItem*> out;
    for (GList* l = list; l; l = l->next) out.push_back(SECRET_ITEM(l->data));
    g_list_free(list);
    return out;
}

std::size_t count_items(const std::vector<Attr>& attrs) {
    auto items = find_items(attrs);
    // Releases every item reference before returning only the count.
    for (auto* i : items) g_object_unref(i);
    return items.size();
}

std::vector<Attr> entry_of(const std::string& user) {
    // The attributes the store is expected to write for a key. "application" is left out, so a
    // search finds items whatever application value they carry.
    return {{"service", std::string(kAppIdentifier)}, {"username", user}, {"target", "default"}};
}

class SecretServiceStoreTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Removes every key a test touched and ignores errors, so no item outlives the test in the
        // shared keyring.
        for (const auto& k : used_) (void)store_.remove(k);
    }
    Uuid fresh_key() {
        used_.push_back(Uuid::random_v4());
        return used_.back();
    }
    SecretServiceStore store_;
    std::vector<Uuid> used_;
};

TEST_F(SecretServiceStoreTest, NeverStoredReadsAsNoneAndDeletesTwice) {
    auto key = fresh_key();
    auto got = store_.get(key);
    ASSERT_TRUE(got.ok()) << error_message(got.error());
    EXPECT_EQ(*got, std::nullopt);
    EXPECT_TRUE(store_.remove(key).ok());
    // Removing an absent entry succeeds, and succeeds again.
    EXPECT_TRUE(store_.remove(key).ok());
}

TEST_F(SecretServiceStoreTest, SetGetReplaceDelete) {
    auto key = fresh_key();
    // Quotes, non-ASCII text, an emoji, a backslash and a newline must round-trip unchanged.
    const std::string first = "token \"with\" ünnepi 🎉 \\ and\nnewline";
    ASSERT_TRUE(store_.set(key, first).ok());
    auto got = store_.get(key);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, first);

    ASSERT_TRUE(store_.set(key, "second").ok());
    EXPECT_EQ(store_.get(key).value(), "second");
    // A second set replaces the item instead of adding one.
    EXPECT_EQ(count_items(entry_of(key.to_string())), 1u);

    ASSERT_TRUE(store_.remove(key).ok());
    EXPECT_EQ(store_.get(key).value(), std::nullopt);
    EXPECT_EQ(count_items(entry_of(key.to_string())), 0u);
    EXPECT_TRUE(store_.remove(key).ok());
}

TEST_F(SecretServiceStoreTest, ItemAttributesAndLabel) {
    // A profile key with upper-case hex digits is still written in lower case.
    auto key = *Uuid::parse("ABCDEF01-2345-4678-89AB-CDEF01234567");
    used_.push_back(key);
    ASSERT_TRUE(store_.set(key, "s").ok());
    // The upper-case spelling finds nothing and the lower-case one finds exactly one item.
    EXPECT_EQ(count_items(entry_of("ABCDEF01-2345-4678-89AB-CDEF01234567")), 0u);
    auto items = find_items(entry_of("abcdef01-2345-4678-89ab-cdef01234567"));
    ASSERT_EQ(items.size(), 1u);
    GHashTable* attrs = secret_item_get_attributes(items[0]);
    // The store also tags its items with an application attribute equal to kSecretClientName.
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attrs, "application")), kSecretClientName.data());
    g_hash_table_unref(attrs);
    gchar* label = secret_item_get_label(items[0]);
    EXPECT_EQ(std::string(label),
              "abcdef01-2345-4678-89ab-cdef01234567@hu.palvoria.adminapp:default (palvoria-admin secret store 1.2.0)");
    g_free(label);
    for (auto* i : items) g_object_unref(i);

    // The NAS password sits under the nil UUID, written in full.
    ASSERT_TRUE(store_.set(Uuid::nil(), "nas").ok());
    used_.push_back(Uuid::nil());
    EXPECT_EQ(count_items(entry_of("00000000-0000-0000-0000-000000000000")), 1u);
}

TEST_F(SecretServiceStoreTest, TwoMatchingItemsAreAnError) {
    auto key = fresh_key();
    GError* error = nullptr;
    // Two items are created straight in the default collection with the store's three attributes
    // but different application values, so both match the store's lookup.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "");
    auto attrs = entry_of(key.to_string());
    for (const char* other_app : {"tool one", "tool two"}) {
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        for (const auto& a : attrs) {
            g_hash_table_insert(table, const_cast<char*>(a.name.c_str()), const_cast<char*>(a.value.c_str()));
        }
        g_hash_table_insert(table, const_cast<char*>("application"), const_cast<char*>(other_app));
        SecretValue* value = secret_value_new("dup", -1, "text/plain");
        SecretItem* item = secret_item_create_sync(collection, nullptr, table, "duplicate", value,
                                                   SECRET_ITEM_CREATE_NONE, nullptr, &error);
        ASSERT_NE(item, nullptr) << (error ? error->message : "");
        g_object_unref(item);
        secret_value_unref(value);
        g_hash_table_unref(table);
    }
    g_object_unref(collection);
    ASSERT_EQ(count_items(attrs), 2u);

    // get and remove both refuse with a Keyring error whose message names two matches, and the
    // count after shows remove deleted neither item.
    auto got = store_.get(key);
    auto removed = store_.remove(key);
    ASSERT_FALSE(got.ok());
    ASSERT_FALSE(removed.ok());
    for (const AppError* e : {&got.error(), &removed.error()}) {
        EXPECT_EQ(e->kind(), ErrorKind::Keyring);
        EXPECT_EQ(error_message(*e).rfind("kulcstartó hiba: Entry is matched by 2 credentials: [", 0), 0u)
            << error_message(*e);
    }
    EXPECT_EQ(count_items(attrs), 2u);

    // Clean up the two items the store refuses to pick between.
    for (auto* item : find_items(attrs)) {
        EXPECT_TRUE(secret_item_delete_sync(item, nullptr, nullptr));
        g_object_unref(item);
    }
}

// A session bus without the Secret Service: a private dbus-daemon whose
// configuration names no service directory, so nothing can be auto-started.
class BareBus {
public:
    BareBus() {
        // Writes a minimal session-bus configuration into a scratch directory and starts
        // dbus-daemon forked. The daemon prints its address, then its pid, one per line, on
        // stdout.
        std::ofstream(dir_.path() / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=" << dir_.path().string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        auto r = test::run_child({"/usr/bin/dbus-daemon", "--config-file=" + (dir_.path() / "bus.conf").string(),
                                  "--fork", "--print-address=1", "--print-pid=1"},
                                 {}, 30);
        std::istringstream lines(r.out);
        std::getline(lines, address_);
        std::string pid;
        std::getline(lines, pid);
        // If nothing was printed the pid stays -1, so the destructor kills nothing and running()
        // is false.
        if (!pid.empty()) pid_ = std::stoi(pid);
    }
    ~BareBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    const std::string& address() const { return address_; }
    // Needs both a pid and a unix: address before the bus counts as started.
    bool running() const { return pid_ > 0 && address_.rfind("unix:", 0) == 0; }

private:
    test::ScratchDir dir_;
    std::string address_;
    int pid_ = -1;
};

TEST(SecretServiceMissing, EveryCallFailsWithKeyring) {
    BareBus bus;
    ASSERT_TRUE(bus.running()) << bus.address();
    // Runs the driver in a child process whose session bus is the bare one, so the real store
    // finds no Secret Service; the driver prints one line for each of set, get and remove.
    auto r = test::run_child({test::driver_path(), "secrets"},
                             {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"PALVORIA_LOG", ""}}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 3u) << r.out;
    const char* ops[] = {"set: ", "get: ", "remove: "};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each line starts with its operation, then err, the keyringError code and the Keyring
        // message prefix.
        EXPECT_EQ(got[i].rfind(std::string(ops[i]) + "err keyringError kulcstartó hiba: Platform secure storage failure: ", 0), 0u)
            << got[i];
    }
}

TEST(MemorySecretStoreTest, BehavesLikeTheRealOne) {
    MemorySecretStore store;
    auto key = Uuid::random_v4();
    EXPECT_EQ(store.get(key).value(), std::nullopt);
    EXPECT_TRUE(store.remove(key).ok());
    ASSERT_TRUE(store.set(key, "a").ok());
    ASSERT_TRUE(store.set(key, "b").ok());
    EXPECT_EQ(store.get(key).value(), "b");
    EXPECT_EQ(store.size(), 1u);
    // fail_with makes the following calls fail with this text behind the Keyring message prefix;
    // std::nullopt lifts it.
    store.fail_with("Platform secure storage failure: gone");
    auto failed = store.get(key);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(error_message(failed.error()), "kulcstartó hiba: Platform secure storage failure: gone");
    store.fail_with(std::nullopt);
    EXPECT_TRUE(store.remove(key).ok());
    // After the failure is lifted, remove empties the store; the failed get left the entry
    // untouched.
    EXPECT_EQ(store.size(), 0u);
}

}  // namespace
}  // namespace palvoria
