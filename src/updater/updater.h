#pragma once
// The updater behind "plugin:updater|check", "|download", "|install" and
// "|download_and_install". GTK-free: the shell's plugin glue reads the call's
// arguments, keeps the PendingUpdate and DownloadedPackage objects in its
// resource table under the ids it hands to the page, runs these (blocking: on
// a worker, never the GTK thread) and sends back their JSON. Nothing reaches
// the install location before the package's minisign signature has verified.

#include <cstdint>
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
#include "updater/settings.h"

namespace palvoria::updater {

struct UpdaterOptions {
    UpdaterSettings settings;          // from the built-in configuration
    std::string current_version;       // the package version, "1.2.0"
    std::filesystem::path install_target;  // the executable to replace
    // Test and e2e builds only: the one CA trusted instead of the system store.
    std::optional<std::string> trust_anchor_pem;
};

// The common base of the objects the page holds by resource id, so the glue
// can store them under one type and tell them apart with dynamic_cast.
class UpdaterResource {
public:
    virtual ~UpdaterResource() = default;
};

// An update that a check found.
class PendingUpdate final : public UpdaterResource {
public:
    std::uint64_t serial = 0;  // unique per check in this process
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    Json raw_json;
    std::string download_url;
    std::string signature;  // base64 of the .minisig file
};

// A downloaded package whose signature has verified; only the updater makes one.
class DownloadedPackage final : public UpdaterResource {
public:
    std::uint64_t update_serial = 0;  // the update it belongs to
    std::string version;
    std::string bytes;
};

class Updater {
public:
    // Fails when the settings' public key or the current version cannot be read.
    static Result<std::shared_ptr<Updater>> create(UpdaterOptions options);

    // Null when no strictly newer version is offered.
    Result<std::shared_ptr<PendingUpdate>> check();

    // Downloads and verifies the package of `update`, sending
    // {"event":"Started","data":{"contentLength":n}} (contentLength left out when
    // unknown), {"event":"Progress","data":{"chunkLength":n}} per piece and
    // {"event":"Finished"} to `on_event` (may be null). A bad signature discards
    // the bytes and fails with Other.
    Result<std::shared_ptr<DownloadedPackage>> download(const PendingUpdate& update, ChannelSink* on_event);

    // Puts the package in place of the installed executable. InvalidRequestData
    // when the package belongs to another update.
    Result<void> install(const PendingUpdate& update, const DownloadedPackage& package);

    Result<void> download_and_install(const PendingUpdate& update, ChannelSink* on_event);

    const UpdaterOptions& options() const { return options_; }

private:
    Updater(UpdaterOptions options, MinisignPublicKey key, SemVer current);

    UpdaterOptions options_;
    MinisignPublicKey key_;
    SemVer current_;
    HttpsFetcher fetcher_;
};

// The reply of "plugin:updater|check" for an update held under `rid`:
// {rid, currentVersion, version, date, body, rawJson}.
Json update_metadata(const PendingUpdate& update, std::uint32_t rid);

}  // namespace palvoria::updater
