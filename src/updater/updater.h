#pragma once
// The updater behind "plugin:updater|check", "|download", "|install" and
// "|download_and_install". GTK-free: the shell's plugin glue reads the call's
// arguments, runs these (blocking: on a worker, never the GTK thread) and
// sends back their JSON. Nothing reaches the install location before the
// package's minisign signature has verified.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "progress/channel.h"
#include "updater/https_fetch.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/resource_table.h"
#include "updater/settings.h"

namespace palvoria::updater {

struct UpdaterOptions {
    UpdaterSettings settings;          // from the built-in configuration
    std::string current_version;       // the package version, "1.2.0"
    std::filesystem::path install_target;  // the executable to replace
    // Test and e2e builds only: the one CA trusted instead of the system store.
    std::optional<std::string> trust_anchor_pem;
};

// The update found by the last check, as a resource the page holds.
class PendingUpdate final : public Resource {
public:
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    Json raw_json;
    std::string download_url;
    std::string signature;  // base64 of the .minisig file
};

// A downloaded package whose signature has verified; only the updater makes one.
class DownloadedPackage final : public Resource {
public:
    ResourceId update_rid = 0;
    std::string version;
    std::string bytes;
};

class Updater {
public:
    // Fails when the settings' public key or the current version cannot be read.
    static Result<std::shared_ptr<Updater>> create(UpdaterOptions options,
                                                   std::shared_ptr<ResourceTable> resources);

    // null when no strictly newer version is offered, else the metadata
    // {rid, currentVersion, version, date, body, rawJson}; rid names a new PendingUpdate.
    Result<Json> check();

    // Downloads and verifies the package of update `rid`, sending
    // {"event":"Started","data":{"contentLength":n}} (contentLength left out when
    // unknown), {"event":"Progress","data":{"chunkLength":n}} per piece and
    // {"event":"Finished"} to `on_event` (may be null). Answers the rid of the
    // DownloadedPackage. A bad signature discards the bytes and fails.
    Result<ResourceId> download(ResourceId update_rid, ChannelSink* on_event);

    // Puts the package in place of the installed executable and closes `bytes_rid`.
    Result<void> install(ResourceId update_rid, ResourceId bytes_rid);

    Result<void> download_and_install(ResourceId update_rid, ChannelSink* on_event);

    const UpdaterOptions& options() const { return options_; }

private:
    Updater(UpdaterOptions options, MinisignPublicKey key, SemVer current,
            std::shared_ptr<ResourceTable> resources);

    UpdaterOptions options_;
    MinisignPublicKey key_;
    SemVer current_;
    std::shared_ptr<ResourceTable> resources_;
    HttpsFetcher fetcher_;
};

}  // namespace palvoria::updater
