// The page's side of the updater: the plugin's four commands called the way
// the shell calls them, against the fake update server.
#include "shell/updater_plugin.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "shell/context.h"
#include "shell/plugins.h"
#include "support/fake_update_server.h"
#include "support/minisign_tool.h"
#include "support/recording_channel.h"
#include "updater/install.h"
#include "updater/settings.h"

namespace palvoria {
namespace {

using testing::FakeUpdateServer;
using testing::MinisignKeyPair;
using testing::read_file;
using testing::RecordingChannel;
using testing::ScratchDir;
using testing::to_base64;
using testing::write_file;

// The fake server serves the manifest at this path, and SetUp points the updater's endpoint at it.
constexpr std::string_view kManifestPath = "/palvoria-admin/latest.json";

// ok is true when the command resolved and false when it rejected. value holds the result or the
// error JSON.
struct Answer {
    bool ok = false;
    Json value;
};

// Adapts a reply to a shared promise. A second resolve or reject would make set_value throw, so
// each target expects exactly one answer.
class PromiseTarget : public ReplyTarget {
public:
    explicit PromiseTarget(std::shared_ptr<std::promise<Answer>> p) : promise_(std::move(p)) {}
    void resolve(Json value) override { promise_->set_value({true, std::move(value)}); }
    void reject(Json error) override { promise_->set_value({false, std::move(error)}); }

private:
    std::shared_ptr<std::promise<Answer>> promise_;
};

// Calls one command of a plugin as the shell does and waits for its answer.
class PluginCaller {
public:
    explicit PluginCaller(Plugin plugin) : plugin_(std::move(plugin)) {}

    // Builds a CommandCall named "plugin:<plugin>|<command>", the form the shell uses, with the
    // reply routed into a promise. It runs the matching handler and waits up to 60 seconds for the
    // answer.
    Answer call(const std::string& command, Json args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        CommandCall c;
        c.name = "plugin:" + plugin_.name + "|" + command;
        c.args = std::move(args);
        c.reply = ReplyHandle(std::make_unique<PromiseTarget>(promise), c.name);
        // Channels are created lazily, one RecordingChannel per id. The map is locked because
        // channel() reads it from the test thread.
        c.channels = [this](std::uint32_t id) -> std::shared_ptr<ChannelSink> {
            std::lock_guard lock(mutex_);
            auto& sink = channels_[id];
            if (!sink) sink = std::make_shared<RecordingChannel>();
            return sink;
        };
        for (auto& [name, handler] : plugin_.commands) {
            if (name == command) {
                handler(std::move(c));
                EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << command;
                return future.get();
            }
        }
        // An unknown command records a failure and returns a default Answer, with ok false and a
        // null value.
        ADD_FAILURE() << "no command " << command;
        return {};
    }

    // operator[] inserts an empty entry for an id no command opened, so the result is then a null
    // pointer.
    std::shared_ptr<RecordingChannel> channel(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        return channels_[id];
    }

private:
    Plugin plugin_;
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<RecordingChannel>> channels_;
};

// The only platform entry is keyed by current_platform_key(), so the updater under test finds its
// own package in it.
std::string manifest_json(std::string_view version, const std::string& url, const std::string& signature) {
    Json m = Json::object();
    m["version"] = version;
    m["notes"] = "Javítások";
    m["pub_date"] = "2025-05-01T10:00:00Z";
    m["platforms"] =
        Json{{std::string(updater::current_platform_key()), Json{{"url", url}, {"signature", signature}}}};
    return m.dump();
}

class UpdaterPluginTest : public ::testing::Test {
protected:
    // The installed program starts with mode 0700, so the later 0755 check shows that install sets
    // the mode itself. The served package and package_file_ hold the same bytes, so a signature
    // over the file verifies the download.
    void SetUp() override {
        std::filesystem::create_directories(installed_.parent_path());
        write_file(installed_, old_program_);
        ASSERT_EQ(::chmod(installed_.c_str(), 0700), 0);
        write_file(package_file_, new_program_);
        server_.serve("/pkg/palvoria-admin", new_program_);
        publish("1.2.1");

        // The options are the endpoint and key, current version 1.2.0, the install target and the
        // fake server's CA in PEM form.
        updater::UpdaterOptions options{
            {server_.url(kManifestPath), keys_.public_key_setting()}, "1.2.0", installed_, server_.ca_pem()};
        auto created = updater::Updater::create(std::move(options));
        ASSERT_TRUE(created) << error_message(created.error());
        caller_ = std::make_unique<PluginCaller>(updater_plugin(created.value()));
    }

    // Each call re-signs package_file_ and replaces the manifest served at kManifestPath. Later
    // checks see the new version.
    void publish(std::string_view version) {
        server_.serve(std::string(kManifestPath),
                      manifest_json(version, server_.url("/pkg/palvoria-admin"),
                                    to_base64(keys_.sign(package_file_, false))),
                      200, "application/json");
    }

    // The rid of a fresh check's update.
    std::uint32_t checked_rid() {
        Answer a = caller_->call("check", Json::object());
        EXPECT_TRUE(a.ok) << a.value.dump();
        return a.value.at("rid").get<std::uint32_t>();
    }

    // onEvent "__CHANNEL__:<n>" tells the plugin which channel id gets progress events. The answer
    // is a new rid for the downloaded bytes.
    std::uint32_t downloaded_rid(std::uint32_t update_rid, std::uint32_t channel = 1) {
        Answer a = caller_->call("download", {{"onEvent", "__CHANNEL__:" + std::to_string(channel)}, {"rid", update_rid}});
        EXPECT_TRUE(a.ok) << a.value.dump();
        return a.value.get<std::uint32_t>();
    }

    ScratchDir dir_;
    MinisignKeyPair keys_{dir_.path()};
    FakeUpdateServer server_;
    std::filesystem::path installed_ = dir_.path() / "bin" / "palvoria-admin";
    std::filesystem::path package_file_ = dir_.path() / "package";
    std::string old_program_ = "old program\n";
    // 200 * 1024 + 3 = 204803 bytes, a size that is not a round multiple of 1024.
    std::string new_program_ = std::string(200 * 1024 + 3, 'n');
    std::unique_ptr<PluginCaller> caller_;
};

TEST_F(UpdaterPluginTest, CheckAnswersNullOrTheMetadataUnderANewRid) {
    // A manifest version equal to the current 1.2.0 is not an update, so check answers null.
    publish("1.2.0");
    Answer none = caller_->call("check", Json::object());
    ASSERT_TRUE(none.ok) << none.value.dump();
    EXPECT_TRUE(none.value.is_null());

    publish("1.2.1");
    Answer first = caller_->call("check", Json::object());
    Answer second = caller_->call("check", Json::object());
    ASSERT_TRUE(first.ok && second.ok) << first.value.dump() << second.value.dump();
    EXPECT_EQ(first.value.at("version"), "1.2.1");
    EXPECT_EQ(first.value.at("currentVersion"), "1.2.0");
    EXPECT_EQ(first.value.at("body"), "Javítások");
    EXPECT_EQ(first.value.at("rawJson").at("version"), "1.2.1");
    const auto rid = first.value.at("rid").get<std::uint32_t>();
    // Each check registers its own resource, so two checks of the same manifest still get
    // different rids.
    EXPECT_NE(rid, second.value.at("rid").get<std::uint32_t>());
    // The update is held in the global resources() table as an UpdaterResource whose dynamic type
    // is PendingUpdate.
    auto held = resources().get<updater::UpdaterResource>(rid);
    ASSERT_TRUE(held);
    EXPECT_TRUE(std::dynamic_pointer_cast<updater::PendingUpdate>(held));
}

TEST_F(UpdaterPluginTest, DownloadThenInstallReplacesTheProgram) {
    const auto update = checked_rid();
    const auto bytes = downloaded_rid(update, 4);
    EXPECT_NE(bytes, update);
    EXPECT_EQ(read_file(installed_), old_program_) << "a download installs nothing";

    auto texts = caller_->channel(4)->texts();
    // The events must be Started with the content length, one or more Progress events, then
    // Finished. The chunkLength values must add up to the package size.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), Json({{"event", "Started"}, {"data", {{"contentLength", new_program_.size()}}}}).dump());
    EXPECT_EQ(texts.back(), R"({"event":"Finished"})");
    std::size_t received = 0;
    for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
        Json e = Json::parse(texts[i]);
        ASSERT_EQ(e.at("event"), "Progress");
        received += e.at("data").at("chunkLength").get<std::size_t>();
    }
    EXPECT_EQ(received, new_program_.size());

    Answer installed = caller_->call("install", {{"updateRid", update}, {"bytesRid", bytes}});
    ASSERT_TRUE(installed.ok) << installed.value.dump();
    EXPECT_TRUE(installed.value.is_null());
    EXPECT_EQ(read_file(installed_), new_program_);
    struct stat st{};
    ASSERT_EQ(::stat(installed_.c_str(), &st), 0);
    // Only the permission and special bits are compared, so the 0700 from SetUp must have become
    // 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // The bytes are let go once installed; the update itself stays.
    EXPECT_FALSE(resources().get<updater::UpdaterResource>(bytes));
    EXPECT_TRUE(resources().get<updater::UpdaterResource>(update));
    // Once installed, the bytes rid is closed, so the same install is refused by lookup.
    Answer again = caller_->call("install", {{"updateRid", update}, {"bytesRid", bytes}});
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(again.value.at("code"), "invalidRequestData");
    EXPECT_EQ(again.value.at("detail"), "nincs ilyen letöltött csomag: " + std::to_string(bytes));
}

TEST_F(UpdaterPluginTest, DownloadAndInstallInOneCall) {
    const auto update = checked_rid();
    Answer a = caller_->call("download_and_install", {{"onEvent", "__CHANNEL__:9"}, {"rid", update}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_TRUE(a.value.is_null());
    EXPECT_EQ(read_file(installed_), new_program_);
    EXPECT_EQ(caller_->channel(9)->texts().back(), R"({"event":"Finished"})");
}

TEST_F(UpdaterPluginTest, UnknownAndMismatchedRidsAreRefused) {
    const auto update = checked_rid();
    const auto bytes = downloaded_rid(update);
    // A resource of another type, so a lookup of the wrong kind must not return it. unknown is
    // 1000 past it and is expected to be unused.
    const auto unrelated = resources().add(std::make_shared<std::string>("not an update"));
    const auto unknown = unrelated + 1000;

    // A second check's update: the first one's package is not its.
    const auto other_update = checked_rid();

    struct Case {
        const char* command;
        Json args;
        std::string detail;  // empty: refused by the library, not the lookup
    };
    auto no_update = [](std::uint32_t rid) { return "nincs ilyen frissítés: " + std::to_string(rid); };
    auto no_package = [](std::uint32_t rid) { return "nincs ilyen letöltött csomag: " + std::to_string(rid); };
    // Each rid is refused when it names a resource of the wrong kind, a closed one or none. The
    // last case pairs a valid package with an update it was not downloaded for.
    const Case cases[] = {
        {"download", {{"onEvent", "__CHANNEL__:1"}, {"rid", unknown}}, no_update(unknown)},
        {"download", {{"onEvent", "__CHANNEL__:1"}, {"rid", bytes}}, no_update(bytes)},
        {"download", {{"onEvent", "__CHANNEL__:1"}, {"rid", unrelated}}, no_update(unrelated)},
        {"download_and_install", {{"onEvent", "__CHANNEL__:1"}, {"rid", bytes}}, no_update(bytes)},
        {"install", {{"updateRid", unknown}, {"bytesRid", bytes}}, no_update(unknown)},
        {"install", {{"updateRid", bytes}, {"bytesRid", bytes}}, no_update(bytes)},
        {"install", {{"updateRid", update}, {"bytesRid", update}}, no_package(update)},
        {"install", {{"updateRid", update}, {"bytesRid", unrelated}}, no_package(unrelated)},
        {"install", {{"updateRid", other_update}, {"bytesRid", bytes}},
         "a letöltött csomag nem ehhez a frissítéshez tartozik"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        Answer a = caller_->call(c.command, c.args);
        ASSERT_FALSE(a.ok);
        EXPECT_EQ(a.value.at("code"), "invalidRequestData");
        EXPECT_EQ(a.value.at("detail"), c.detail);
    }
    EXPECT_EQ(read_file(installed_), old_program_);
    // A refused install leaves the package for a proper one.
    Answer good = caller_->call("install", {{"updateRid", update}, {"bytesRid", bytes}});
    EXPECT_TRUE(good.ok) << good.value.dump();
    // resources() is global and outlives the test, so the extra entry is closed by hand.
    resources().close(unrelated);
}

TEST_F(UpdaterPluginTest, UnreadableArgumentsGetTheInvalidArgsText) {
    // Unreadable arguments reject with a plain string naming the argument and the full command
    // name, not a code/detail object.
    const struct {
        const char* command;
        Json args;
        std::string text;
    } cases[] = {
        {"download", {{"onEvent", "__CHANNEL__:1"}},
         "invalid args `rid` for command `plugin:updater|download`: command plugin:updater|download missing required "
         "key rid"},
        {"download", {{"rid", 1u}},
         "invalid args `onEvent` for command `plugin:updater|download`: command plugin:updater|download missing "
         "required key onEvent"},
        {"install", {{"updateRid", 1u}, {"bytesRid", "2"}},
         "invalid args `bytesRid` for command `plugin:updater|install`: invalid type: string, expected u32"},
    };
    for (const auto& c : cases) {
        Answer a = caller_->call(c.command, c.args);
        ASSERT_FALSE(a.ok);
        EXPECT_EQ(a.value, Json(c.text)) << c.command;
    }
}

TEST_F(UpdaterPluginTest, ABadSignatureFailsTheDownloadAndKeepsNothing) {
    std::string flipped = new_program_;
    // The served package differs from package_file_ in one bit, while the manifest signs the
    // unchanged file. The download must fail as internalError and leave the installed program
    // untouched.
    flipped[777] ^= 0x01;
    server_.serve("/pkg/palvoria-admin", flipped);
    const auto update = checked_rid();
    Answer a = caller_->call("download", {{"onEvent", "__CHANNEL__:1"}, {"rid", update}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value.at("code"), "internalError");
    EXPECT_EQ(read_file(installed_), old_program_);
}

TEST(UpdaterPluginInit, BuildsFromTheContextSectionOrFails) {
    // The executable path is captured first, because the built-in updater installs to
    // executable_path().
    capture_executable_path();
    // The built-in section (this build's endpoint and key) makes an updater.
    auto built_in = create_updater(updater::built_in_updater_section());
    ASSERT_TRUE(built_in) << error_message(built_in.error());
    EXPECT_EQ(built_in.value()->options().current_version, "1.2.0");
    EXPECT_EQ(built_in.value()->options().install_target, executable_path());
    EXPECT_FALSE(built_in.value()->options().trust_anchor_pem) << "the product trusts the system store only";

    AppContext context;
    context.plugin_settings = Json::object();
    context.plugin_settings["updater"] = updater::built_in_updater_section();
    Plugin plugin = updater_plugin();
    ASSERT_TRUE(plugin.init);
    EXPECT_TRUE(plugin.init(context));

    Json broken_key = updater::built_in_updater_section();
    broken_key["pubkey"] = to_base64("not a minisign key\n");
    Json two_endpoints = updater::built_in_updater_section();
    two_endpoints["endpoints"].push_back("https://example.invalid/palvoria-admin/latest.json");
    // init must fail for a null section, an unparsable key and two endpoints, and below also when
    // no updater section exists at all.
    for (const Json& section : {Json(nullptr), broken_key, two_endpoints}) {
        context.plugin_settings["updater"] = section;
        EXPECT_FALSE(updater_plugin().init(context)) << section.dump();
    }
    context.plugin_settings = Json::object();
    EXPECT_FALSE(updater_plugin().init(context));
}

TEST(UpdaterPluginInit, CallsBeforeInitAreRefused) {
    PluginCaller caller(updater_plugin());
    // Without init there is no updater, so check rejects as internalError.
    Answer a = caller.call("check", Json::object());
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value.at("code"), "internalError");
}

// get returns an entry only as the type it was added as, and null for any other type. close
// returns true once and false after that.
TEST(ResourceTable, HandsAnEntryOutOnlyAsTheTypeItWasAddedAs) {
    ResourceTable table;
    const auto text = table.add(std::make_shared<std::string>("x"));
    const auto number = table.add(std::make_shared<int>(7));
    EXPECT_NE(text, number);
    ASSERT_TRUE(table.get<std::string>(text));
    EXPECT_EQ(*table.get<std::string>(text), "x");
    EXPECT_FALSE(table.get<int>(text));
    EXPECT_FALSE(table.get<std::string>(number));
    EXPECT_EQ(*table.get<int>(number), 7);
    EXPECT_TRUE(table.close(text));
    EXPECT_FALSE(table.close(text));
    EXPECT_FALSE(table.get<std::string>(text));
}

}  // namespace
}  // namespace palvoria
