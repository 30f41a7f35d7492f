/*
 * Drives one update. create parses the key and the running version, and check fetches the manifest
 * and yields a PendingUpdate for a newer version. download fetches its package and keeps it only
 * if the signature verifies, and install writes it over the target once the serials match. The
 * fetcher, key and current version are fixed at construction and shared by every call.
 */
#include "updater/updater.h"

#include <atomic>

#include <fmt/format.h>

#include "core/log.h"
#include "updater/install.h"

namespace palvoria::updater {
namespace {

constexpr std::string_view kLogTarget = "palvoria_admin_lib::updater";

// A null sink simply drops the event.
void send(ChannelSink* sink, const Json& event) {
    if (sink) sink->send(event);
}

// Absent optional strings become JSON null rather than missing keys.
Json nullable(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

// The fetcher is built from options_, not the moved-from parameter. This works because options_ is
// declared, and so initialized, before fetcher_.
Updater::Updater(UpdaterOptions options, MinisignPublicKey key, SemVer current)
    : options_(std::move(options)), key_(key), current_(std::move(current)), fetcher_(options_.trust_anchor_pem) {}

Result<std::shared_ptr<Updater>> Updater::create(UpdaterOptions options) {
    PALVORIA_TRY(auto key, parse_public_key_setting(options.settings.pubkey));
    auto current = SemVer::parse(options.current_version);
    if (!current) return AppError::Other(fmt::format("a program verziója nem értelmezhető: {}", options.current_version));
    // The constructor is private, so make_shared cannot reach it and new is wrapped directly.
    return std::shared_ptr<Updater>(new Updater(std::move(options), key, std::move(*current)));
}

Result<std::shared_ptr<PendingUpdate>> Updater::check() {
    const auto& endpoint = options_.settings.endpoint;
    // require_https runs before any request, so an address it rejects is never fetched.
    PALVORIA_CHECK(require_https(endpoint));
    PALVORIA_TRY(auto body, fetcher_.get(endpoint));
    PALVORIA_TRY(auto manifest, parse_manifest(body));

    if (!is_newer(manifest.version, current_)) {
        if (log_enabled(LogLevel::Debug, kLogTarget))
            log_write(LogLevel::Debug, kLogTarget, "nincs újabb verzió", {{"offered", manifest.version_text}});
        // A successful null result means no update, while an error means the check itself failed.
        // An equal version lands here too: 1.2.0 offered against a current 1.2.0.
        return std::shared_ptr<PendingUpdate>();
    }
    auto entry = manifest.platforms.find(std::string(current_platform_key()));
    if (entry == manifest.platforms.end()) {
        return AppError::UnexpectedResponse(
            fmt::format("a {} frissítés nem tartalmaz csomagot ehhez a rendszerhez: {}", manifest.version_text,
                        current_platform_key()));
    }
    // The package URL comes from the manifest, so it is checked on its own, apart from the
    // endpoint.
    PALVORIA_CHECK(require_https(entry->second.url));

    // A process-wide counter shared by all Updater objects. The first check yields 1, so 0 never
    // marks a real update, and the atomic increment keeps concurrent checks distinct.
    static std::atomic<std::uint64_t> serials{0};
    auto update = std::make_shared<PendingUpdate>();
    update->serial = ++serials;
    update->current_version = options_.current_version;
    update->version = manifest.version_text;
    update->date = manifest.pub_date;
    update->body = manifest.notes;
    update->raw_json = std::move(manifest.raw);
    update->download_url = entry->second.url;
    update->signature = entry->second.signature;
    if (log_enabled(LogLevel::Info, kLogTarget))
        log_write(LogLevel::Info, kLogTarget, "frissítés elérhető", {{"version", update->version}});
    return update;
}

Json update_metadata(const PendingUpdate& update, std::uint32_t rid) {
    Json metadata = Json::object();
    metadata["rid"] = rid;
    metadata["currentVersion"] = update.current_version;
    metadata["version"] = update.version;
    metadata["date"] = nullable(update.date);
    metadata["body"] = nullable(update.body);
    metadata["rawJson"] = update.raw_json;
    return metadata;
}

Result<std::shared_ptr<DownloadedPackage>> Updater::download(const PendingUpdate& update, ChannelSink* on_event) {
    FetchHooks hooks;
    hooks.on_started = [on_event](std::optional<std::uint64_t> length) {
        Json data = Json::object();
        if (length) data["contentLength"] = *length;
        send(on_event, Json{{"event", "Started"}, {"data", std::move(data)}});
    };
    hooks.on_chunk = [on_event](std::size_t n) {
        send(on_event, Json{{"event", "Progress"}, {"data", Json{{"chunkLength", n}}}});
    };
    PALVORIA_TRY(auto bytes, fetcher_.get(update.download_url, hooks));
    send(on_event, Json{{"event", "Finished"}});

    // Verification runs once the whole body is in memory and Finished has already been sent, so
    // the page sees Finished even for a package that is then rejected.
    if (auto verified = verify_manifest_signature(key_, update.signature, bytes); !verified) {
        if (log_enabled(LogLevel::Warn, kLogTarget))
            log_write(LogLevel::Warn, kLogTarget, "a letöltött frissítés aláírása nem ellenőrizhető, eldobva",
                      {{"version", update.version}, {"reason", error_message(verified.error())}});
        return std::move(verified).error();
    }

    auto package = std::make_shared<DownloadedPackage>();
    package->update_serial = update.serial;
    package->version = update.version;
    package->bytes = std::move(bytes);
    return package;
}

Result<void> Updater::install(const PendingUpdate& update, const DownloadedPackage& package) {
    // A package from one check cannot be installed against another PendingUpdate, even of the same
    // version, because every check gets a new serial.
    if (package.update_serial != update.serial)
        return AppError::InvalidRequestData("a letöltött csomag nem ehhez a frissítéshez tartozik");
    PALVORIA_CHECK(replace_executable(options_.install_target, package.bytes));
    if (log_enabled(LogLevel::Info, kLogTarget))
        log_write(LogLevel::Info, kLogTarget, "frissítés telepítve",
                  {{"version", update.version}, {"path", options_.install_target.string()}});
    return ok();
}

Result<void> Updater::download_and_install(const PendingUpdate& update, ChannelSink* on_event) {
    PALVORIA_TRY(auto package, download(update, on_event));
    return install(update, *package);
}

}  // namespace palvoria::updater
