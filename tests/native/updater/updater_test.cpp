/*
 * Runs the updater end to end against a local HTTPS fake server. The fixture writes an old program
 * at a scratch install path and builds an `Updater` that trusts the fake server's CA, and
 * `publish` serves a signed package plus a manifest pointing at it. Tests follow the path check →
 * download → install. They assert which versions are offered and which URLs and redirects are
 * refused with which `ErrorKind`. They also check that progress events add up to the package size,
 * that bad signatures leave the old program untouched, and that `replace_executable` puts a new
 * file in place without leaving temporaries behind.
 */
#include "updater/updater.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_update_server.h"
#include "support/minisign_tool.h"
#include "updater/install.h"

namespace palvoria::updater {
namespace {

using testing::FakeUpdateServer;
using testing::MinisignKeyPair;
using testing::read_file;
using testing::ScratchDir;
using testing::to_base64;
using testing::write_file;

// Manifest location on the fake server; `make_updater` points the endpoint here, and one test
// asserts it was the only path requested.
constexpr std::string_view kManifestPath = "/palvoria-admin/latest.json";

// Sink that stores every message in arrival order and always reports success, so tests can inspect
// the Started/Progress/Finished sequence afterwards.
class RecordingChannel : public ChannelSink {
public:
    bool send(const Json& message) override {
        messages.push_back(message);
        return true;
    }
    std::vector<Json> messages;
};

// Builds a manifest whose only platforms entry is keyed by `current_platform_key()`, so `check()`
// finds a package for the running system; `signature` is passed through as given (callers base64
// it).
std::string manifest_json(std::string_view version, const std::string& url, const std::string& signature) {
    Json m = Json::object();
    m["version"] = version;
    m["notes"] = "Javítások";
    m["pub_date"] = "2025-05-01T10:00:00Z";
    m["notes_i18n"] = Json{{"hu", "Javítások"}, {"en", "Fixes"}};
    m["platforms"] = Json{{std::string(current_platform_key()), Json{{"url", url}, {"signature", signature}}}};
    return m.dump();
}

class UpdaterTest : public ::testing::Test {
protected:
    // The installed program starts at mode 0700, so a later 0755 shows install set the mode
    // itself, and an unchanged 0700 shows a failed install never touched the file; `package_file_`
    // holds the same bytes the server serves and is what gets signed.
    void SetUp() override {
        std::filesystem::create_directories(installed_.parent_path());
        write_file(installed_, old_program_);
        ASSERT_EQ(::chmod(installed_.c_str(), 0700), 0);
        write_file(package_file_, new_program_);
    }

    // The current version is fixed at 1.2.0. This uses EXPECT rather than ASSERT because gtest's
    // ASSERT macros only work in functions returning void, so a creation failure is recorded and
    // nullptr returned.
    std::shared_ptr<Updater> make_updater(std::string endpoint, std::optional<std::string> ca) {
        UpdaterOptions options{{std::move(endpoint), keys_.public_key_setting()}, "1.2.0", installed_, std::move(ca)};
        auto updater = Updater::create(std::move(options));
        EXPECT_TRUE(updater) << error_message(updater.error());
        return updater ? updater.value() : nullptr;
    }
    // Default updater: the fake server's manifest URL, trusting that server's CA.
    std::shared_ptr<Updater> make_updater() { return make_updater(server_.url(kManifestPath), server_.ca_pem()); }

    // Publishes `version` with the package signed by `signer`.
    void publish(std::string_view version, const std::string& signature_file) {
        server_.serve("/pkg/palvoria-admin", new_program_);
        server_.serve(std::string(kManifestPath),
                      manifest_json(version, server_.url("/pkg/palvoria-admin"), to_base64(signature_file)), 200,
                      "application/json");
    }
    // Non-legacy signature with trusted comment "palvoria-admin".
    void publish(std::string_view version) { publish(version, keys_.sign(package_file_, false, "palvoria-admin")); }

    ScratchDir dir_;
    MinisignKeyPair keys_{dir_.path()};
    FakeUpdateServer server_;
    std::filesystem::path installed_ = dir_.path() / "bin" / "palvoria-admin";
    std::filesystem::path package_file_ = dir_.path() / "package";
    std::string old_program_ = "old program\n";
    // 300 KiB plus 17 bytes (307217), large enough to need several progress chunks and not a round
    // multiple of 1024.
    std::string new_program_ = std::string(300 * 1024 + 17, 'n');
};

TEST_F(UpdaterTest, CheckAnswersTheMetadataOfANewerVersion) {
    publish("1.2.1");
    auto updater = make_updater();
    auto update = updater->check();
    ASSERT_TRUE(update) << error_message(update.error());
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->download_url, server_.url("/pkg/palvoria-admin"));

    // The key order is asserted exactly and is not alphabetical, so `Json` must keep insertion
    // order; `date` comes from pub_date, `body` from notes, and `rawJson` is the whole manifest.
    const Json m = update_metadata(**update, 7);
    std::vector<std::string> keys;
    for (const auto& item : m.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_EQ(m["rid"], 7);
    EXPECT_EQ(m["currentVersion"], "1.2.0");
    EXPECT_EQ(m["version"], "1.2.1");
    EXPECT_EQ(m["date"], "2025-05-01T10:00:00Z");
    EXPECT_EQ(m["body"], "Javítások");
    EXPECT_EQ(m["rawJson"]["notes_i18n"]["en"], "Fixes");
    EXPECT_EQ(m["rawJson"]["platforms"][std::string(current_platform_key())]["url"], server_.url("/pkg/palvoria-admin"));
    // A check fetches only the manifest, never the package.
    EXPECT_EQ(server_.requested_paths(), std::vector<std::string>{std::string(kManifestPath)});

    // Without notes or a date both are null, not absent.
    server_.serve(std::string(kManifestPath),
                  R"({"version":"1.2.1","platforms":{")" + std::string(current_platform_key()) +
                      R"(":{"url":"https://127.0.0.1/p","signature":"c2ln"}}})");
    // A manifest with only version and platforms still yields an update.
    auto bare = updater->check();
    ASSERT_TRUE(bare && *bare);
    const Json b = update_metadata(**bare, 8);
    EXPECT_TRUE(b.at("date").is_null());
    EXPECT_TRUE(b.at("body").is_null());
}

TEST_F(UpdaterTest, CheckAnswersNullUnlessStrictlyNewer) {
    auto updater = make_updater();
    // None is strictly above 1.2.0: rc.9 is a prerelease and so lower, and build metadata
    // (+rebuild.1) gives equal precedence. Each yields a successful reply holding no update, not
    // an error.
    for (std::string_view version : {"1.2.0", "1.1.9", "1.2.0-rc.9", "1.2.0+rebuild.1"}) {
        publish(version);
        auto reply = updater->check();
        ASSERT_TRUE(reply) << version << ": " << error_message(reply.error());
        EXPECT_FALSE(*reply) << version;
    }
    // Numeric comparison matters here: as text "1.10.0" sorts before "1.2.0".
    publish("1.10.0");
    auto reply = updater->check();
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ((*reply)->version, "1.10.0");
}

TEST_F(UpdaterTest, CheckFailures) {
    auto updater = make_updater();
    // No manifest at all.
    auto r = updater->check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::UnexpectedResponse);
    EXPECT_NE(error_message(r.error()).find("HTTP 404"), std::string::npos);

    // A 200 reply whose body is not JSON is also UnexpectedResponse.
    server_.serve(std::string(kManifestPath), "<html>", 200, "text/html");
    r = updater->check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::UnexpectedResponse);

    // A newer version without a package for this system.
    Json m = Json::parse(manifest_json("1.2.1", "https://x/y", "c2ln"));
    // Only another platform's package is listed; the error message names the running platform's
    // key.
    m["platforms"] = Json{{"darwin-aarch64", Json{{"url", "https://x/y"}, {"signature", "c2ln"}}}};
    server_.serve(std::string(kManifestPath), m.dump());
    r = updater->check();
    ASSERT_FALSE(r);
    EXPECT_NE(error_message(r.error()).find(std::string(current_platform_key())), std::string::npos);

    // A package address that is not https.
    server_.serve(std::string(kManifestPath), manifest_json("1.2.1", "http://127.0.0.1:1/pkg", "c2ln"));
    r = updater->check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::InsecureUrl);
}

TEST_F(UpdaterTest, PlainHttpEndpointIsRefusedBeforeAnyRequest) {
    FakeUpdateServer plain(FakeUpdateServer::Scheme::Http);
    plain.serve(std::string(kManifestPath), manifest_json("1.2.1", "https://x/y", "c2ln"));
    for (const auto& endpoint : {plain.url(kManifestPath), "HTTP://127.0.0.1:" + std::to_string(plain.port()) +
                                                               std::string(kManifestPath)}) {
        auto updater = make_updater(endpoint, server_.ca_pem());
        auto r = updater->check();
        ASSERT_FALSE(r) << endpoint;
        EXPECT_EQ(r.error().kind(), ErrorKind::InsecureUrl);
    }
    // The plain server saw no request, so refusal happens before connecting.
    EXPECT_TRUE(plain.requested_paths().empty());

    // Non-HTTP schemes count as insecure, while unparsable text is InvalidUrl.
    auto updater = make_updater("ftp://127.0.0.1/palvoria-admin/latest.json", server_.ca_pem());
    EXPECT_EQ(updater->check().error().kind(), ErrorKind::InsecureUrl);
    updater = make_updater("not a url", server_.ca_pem());
    EXPECT_EQ(updater->check().error().kind(), ErrorKind::InvalidUrl);
}

TEST_F(UpdaterTest, RedirectsAreFollowedOnlyToHttps) {
    FakeUpdateServer plain(FakeUpdateServer::Scheme::Http);
    plain.serve(std::string(kManifestPath), manifest_json("1.2.1", "https://x/y", "c2ln"));
    auto updater = make_updater();

    // Every redirect status must be refused when it leads to plain http, with the exact message
    // ending in the redirect target; the empty request log below shows the target is checked
    // before it is followed.
    for (int status : {301, 302, 303, 307, 308}) {
        server_.redirect(std::string(kManifestPath), plain.url(kManifestPath), status);
        auto r = updater->check();
        ASSERT_FALSE(r) << status;
        EXPECT_EQ(r.error().kind(), ErrorKind::InsecureUrl) << status;
        EXPECT_EQ(error_message(r.error()), "csak HTTPS kapcsolat engedélyezett: " + plain.url(kManifestPath));
    }
    EXPECT_TRUE(plain.requested_paths().empty());

    // https → https is fine, relative locations included.
    publish("1.2.1");
    server_.serve("/real.json", manifest_json("1.2.1", server_.url("/pkg/palvoria-admin"),
                                              to_base64(keys_.sign(package_file_, false))));
    // Chain: /palvoria-admin/moved.json → absolute https /moved.json (302) → relative "/real.json"
    // (301) → manifest, so both absolute and relative Location values are resolved.
    server_.redirect("/moved.json", "/real.json", 301);
    updater = make_updater(server_.url("/palvoria-admin/moved.json"), server_.ca_pem());
    server_.redirect("/palvoria-admin/moved.json", server_.url("/moved.json"), 302);
    auto r = updater->check();
    ASSERT_TRUE(r) << error_message(r.error());
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->version, "1.2.1");

    // A redirect loop ends.
    server_.redirect("/loop", "/loop", 302);
    updater = make_updater(server_.url("/loop"), server_.ca_pem());
    EXPECT_EQ(updater->check().error().kind(), ErrorKind::UnexpectedResponse);
}

TEST_F(UpdaterTest, CertificatesAreCheckedAgainstTheSystemStore) {
    publish("1.2.1");
    // Without the test CA the fake server's certificate is unknown to the system store.
    auto updater = make_updater(server_.url(kManifestPath), std::nullopt);
    auto r = updater->check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Network);

    // Trusting another CA does not help either.
    FakeUpdateServer other;
    updater = make_updater(server_.url(kManifestPath), other.ca_pem());
    r = updater->check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Network);
    // No path reached the server in either case, so the TLS handshake failed before any HTTP
    // request was sent.
    EXPECT_TRUE(server_.requested_paths().empty());
}

TEST_F(UpdaterTest, DownloadReportsProgressAndInstallReplacesTheProgram) {
    // Both signature formats, traced as "Ed" for legacy and "ED" otherwise.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        // Restore the old program because the previous iteration replaced it.
        write_file(installed_, old_program_);
        publish("1.2.1", keys_.sign(package_file_, legacy));
        auto updater = make_updater();
        auto update = updater->check();
        ASSERT_TRUE(update && *update);

        RecordingChannel channel;
        auto package = updater->download(**update, &channel);
        ASSERT_TRUE(package) << error_message(package.error());

        // At least Started, one Progress and Finished.
        ASSERT_GE(channel.messages.size(), 3u);
        // This response carries a length, reported as contentLength; compare the chunked test,
        // where it is absent.
        EXPECT_EQ(channel.messages.front(),
                  (Json{{"event", "Started"}, {"data", Json{{"contentLength", new_program_.size()}}}}));
        EXPECT_EQ(channel.messages.back(), (Json{{"event", "Finished"}}));
        std::size_t total = 0;
        // Every message between the first and last must be Progress with only chunkLength, and
        // their sum must equal the package size.
        for (std::size_t i = 1; i + 1 < channel.messages.size(); ++i) {
            const auto& e = channel.messages[i];
            ASSERT_EQ(e["event"], "Progress") << e.dump();
            ASSERT_EQ(e["data"].size(), 1u);
            total += e["data"]["chunkLength"].get<std::size_t>();
        }
        EXPECT_EQ(total, new_program_.size());
        // `download` only fetches and verifies; the install path is written only by `install`.
        EXPECT_EQ(read_file(installed_), old_program_) << "nothing installed by a download";

        auto installed = updater->install(**update, **package);
        ASSERT_TRUE(installed) << error_message(installed.error());
        EXPECT_EQ(read_file(installed_), new_program_);
        struct stat st{};
        ASSERT_EQ(::stat(installed_.c_str(), &st), 0);
        // Mode is 0755 although the old file was 0700, so install sets it explicitly.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
    // Only the program itself is left in its directory: no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(UpdaterTest, DownloadWithoutALengthStartsWithoutOne) {
    auto updater = make_updater();
    server_.serve_chunked("/pkg/chunked", new_program_);
    server_.serve(std::string(kManifestPath),
                  manifest_json("1.2.1", server_.url("/pkg/chunked"), to_base64(keys_.sign(package_file_, false))));
    auto update = updater->check();
    ASSERT_TRUE(update && *update);
    RecordingChannel channel;
    auto package = updater->download(**update, &channel);
    ASSERT_TRUE(package) << error_message(package.error());
    EXPECT_EQ((*package)->bytes, new_program_);
    // Without Content-Length, Started carries an empty data object rather than a zero or null
    // contentLength.
    EXPECT_EQ(channel.messages.front(), (Json{{"event", "Started"}, {"data", Json::object()}}));
    std::size_t total = 0;
    for (const auto& e : channel.messages)
        if (e["event"] == "Progress") total += e["data"]["chunkLength"].get<std::size_t>();
    EXPECT_EQ(total, new_program_.size());
}

// Each case breaks verification differently: served bytes differ from the signed file, the
// signature comes from another key pair, or the trusted comment is edited after signing; both
// formats are covered for each.
TEST_F(UpdaterTest, BadSignaturesInstallNothing) {
    ScratchDir other_dir;
    MinisignKeyPair other_keys(other_dir.path());
    struct Case {
        const char* name;
        std::function<std::string()> signature;
        std::string served;
    };
    std::string flipped = new_program_;
    // XOR with 0x20 flips one bit at offset 12345, well inside the 307217-byte package.
    flipped[12345] ^= 0x20;
    auto tampered_comment = [&](bool legacy) {
        auto sig = keys_.sign(package_file_, legacy, "palvoria-admin 1.2.1");
        auto at = sig.find("palvoria-admin 1.2.1");
        // 20 is the length of "palvoria-admin 1.2.1" (14 + 1 + 5); the replacement has the same
        // length, so only the content changes.
        return sig.replace(at, 20, "palvoria-admin 9.9.9");
    };
    const Case cases[] = {
        {"ED flipped byte", [&] { return keys_.sign(package_file_, false); }, flipped},
        {"Ed flipped byte", [&] { return keys_.sign(package_file_, true); }, flipped},
        {"ED wrong key id", [&] { return other_keys.sign(package_file_, false); }, new_program_},
        {"Ed wrong key id", [&] { return other_keys.sign(package_file_, true); }, new_program_},
        {"ED edited trusted comment", [&] { return tampered_comment(false); }, new_program_},
        {"Ed edited trusted comment", [&] { return tampered_comment(true); }, new_program_},
    };
    auto updater = make_updater();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.serve("/pkg/palvoria-admin", c.served);
        server_.serve(std::string(kManifestPath),
                      manifest_json("1.2.1", server_.url("/pkg/palvoria-admin"), to_base64(c.signature())));
        auto update = updater->check();
        ASSERT_TRUE(update && *update);

        RecordingChannel channel;
        auto package = updater->download(**update, &channel);
        ASSERT_FALSE(package);
        EXPECT_EQ(package.error().kind(), ErrorKind::Other);
        // The combined call must fail the same way and leave the old program in place.
        auto r = updater->download_and_install(**update, &channel);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ErrorKind::Other);
        EXPECT_EQ(read_file(installed_), old_program_);
        // Finished is still the last message even when verification fails.
        EXPECT_EQ(channel.messages.back(), (Json{{"event", "Finished"}}));
    }
    struct stat st{};
    ASSERT_EQ(::stat(installed_.c_str(), &st), 0);
    // Mode still 0700 after all cases shows no failed install touched the file.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Two checks of one manifest give two distinct updates; a package is tied to the update it was
// downloaded for, not just to matching content.
TEST_F(UpdaterTest, APackageInstallsOnlyWithItsOwnUpdate) {
    publish("1.2.1");
    auto updater = make_updater();
    auto first = updater->check();
    auto second = updater->check();
    ASSERT_TRUE(first && *first && second && *second);
    // A null channel is accepted for downloads.
    auto package = updater->download(**first, nullptr);
    ASSERT_TRUE(package) << error_message(package.error());

    auto r = updater->install(**second, **package);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidRequestData);
    EXPECT_EQ(read_file(installed_), old_program_);
    EXPECT_TRUE(updater->install(**first, **package));
    EXPECT_EQ(read_file(installed_), new_program_);
}

TEST(UpdaterCreate, RefusesABadKeyOrVersion) {
    const UpdaterSettings good = UpdaterSettings::from_section(built_in_updater_section()).value();
    // The install path need not exist for creation to succeed.
    EXPECT_TRUE(Updater::create({good, "1.2.0", "/nonexistent", std::nullopt}));
    // An unusable public key or a version that is not full semver makes creation fail.
    EXPECT_FALSE(Updater::create({{good.endpoint, "AAAA"}, "1.2.0", "/nonexistent", std::nullopt}));
    EXPECT_FALSE(Updater::create({good, "1.2", "/nonexistent", std::nullopt}));
}

TEST(ReplaceExecutable, RenamesANewFileOverTheOld) {
    ScratchDir dir;
    const auto target = dir.path() / "program";
    write_file(target, "old");
    // A reader that opened the old program keeps reading it: the new program is
    // a different file, not a rewrite in place.
    const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    struct stat before{};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    ASSERT_TRUE(replace_executable(target, "new program"));

    struct stat after{};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // A different inode shows a new file was put in place rather than the old one rewritten.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0755u);
    EXPECT_EQ(read_file(target), "new program");
    char buffer[8] = {};
    // Asks for up to 8 bytes but gets only the 3 of the old content.
    EXPECT_EQ(::pread(reader, buffer, sizeof buffer, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "old");
    ::close(reader);
}

TEST(ReplaceExecutable, AWriteThatFailsHalfwayLeavesTheTargetAndNoLeftovers) {
    ScratchDir dir;
    const auto target = dir.path() / "program";
    write_file(target, "old");
    // A file-size limit makes the write fail part-way, for root as well.
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, writing past the limit fails with an error instead of killing the test
    // process.
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit drops to 8 bytes; the hard limit is unchanged, so it can be raised back
    // below.
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Limit and signal are restored right after the call and before any ASSERT, since a failing
    // ASSERT returns early and would leave them set for later tests.
    auto r = replace_executable(target, "a new program longer than eight bytes");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::LocalFileUnwritable);
    EXPECT_NE(error_message(r.error()).find(target.string()), std::string::npos);
    EXPECT_EQ(read_file(target), "old");
    // One entry left: the partly written new file was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(ReplaceExecutable, ARenameThatFailsRemovesTheNewFile) {
    ScratchDir dir;
    // A directory in the target's place: the rename cannot replace it.
    const auto target = dir.path() / "program";
    // A non-empty directory cannot be replaced by renaming a file over it.
    std::filesystem::create_directory(target);
    write_file(target / "inside", "keep");
    auto r = replace_executable(target, "new");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::LocalFileUnwritable);
    // Only the directory remains, so the new file was deleted after the rename failed, and the
    // directory's contents are untouched.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(read_file(target / "inside"), "keep");
}

}  // namespace
}  // namespace palvoria::updater
