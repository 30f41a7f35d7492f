#include "updater/updater.h"

#include <fmt/format.h>

#include "core/log.h"
#include "updater/install.h"

namespace palvoria::updater {
namespace {

constexpr std::string_view kLogTarget = "palvoria_admin_lib::updater";

void send(ChannelSink* sink, const Json& event) {
    if (sink) sink->send(event);
}

Json nullable(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

Updater::Updater(UpdaterOptions options, MinisignPublicKey key, SemVer current,
                 std::shared_ptr<ResourceTable> resources)
    : options_(std::move(options)),
      key_(key),
      current_(std::move(current)),
      resources_(std::move(resources)),
      fetcher_(options_.trust_anchor_pem) {}

Result<std::shared_ptr<Updater>> Updater::create(UpdaterOptions options, std::shared_ptr<ResourceTable> resources) {
    PALVORIA_TRY(auto key, parse_public_key_setting(options.settings.pubkey));
    auto current = SemVer::parse(options.current_version);
    if (!current) return AppError::Other(fmt::format("a program verziója nem értelmezhető: {}", options.current_version));
    if (!resources) resources = std::make_shared<ResourceTable>();
    return std::shared_ptr<Updater>(new Updater(std::move(options), key, std::move(*current), std::move(resources)));
}

Result<Json> Updater::check() {
    const auto& endpoint = options_.settings.endpoint;
    PALVORIA_CHECK(require_https(endpoint));
    PALVORIA_TRY(auto body, fetcher_.get(endpoint));
    PALVORIA_TRY(auto manifest, parse_manifest(body));

    if (!is_newer(manifest.version, current_)) {
        if (log_enabled(LogLevel::Debug, kLogTarget))
            log_write(LogLevel::Debug, kLogTarget, "nincs újabb verzió", {{"offered", manifest.version_text}});
        return Json(nullptr);
    }
    auto entry = manifest.platforms.find(std::string(current_platform_key()));
    if (entry == manifest.platforms.end()) {
        return AppError::UnexpectedResponse(
            fmt::format("a {} frissítés nem tartalmaz csomagot ehhez a rendszerhez: {}", manifest.version_text,
                        current_platform_key()));
    }
    PALVORIA_CHECK(require_https(entry->second.url));

    auto update = std::make_shared<PendingUpdate>();
    update->current_version = options_.current_version;
    update->version = manifest.version_text;
    update->date = manifest.pub_date;
    update->body = manifest.notes;
    update->raw_json = std::move(manifest.raw);
    update->download_url = entry->second.url;
    update->signature = entry->second.signature;
    const ResourceId rid = resources_->add(update);

    if (log_enabled(LogLevel::Info, kLogTarget))
        log_write(LogLevel::Info, kLogTarget, "frissítés elérhető", {{"version", update->version}});

    Json metadata = Json::object();
    metadata["rid"] = rid;
    metadata["currentVersion"] = update->current_version;
    metadata["version"] = update->version;
    metadata["date"] = nullable(update->date);
    metadata["body"] = nullable(update->body);
    metadata["rawJson"] = update->raw_json;
    return metadata;
}

Result<ResourceId> Updater::download(ResourceId update_rid, ChannelSink* on_event) {
    auto update = resources_->get<PendingUpdate>(update_rid);
    if (!update) return AppError::InvalidRequestData(fmt::format("nincs ilyen frissítés: {}", update_rid));

    FetchHooks hooks;
    hooks.on_started = [on_event](std::optional<std::uint64_t> length) {
        Json data = Json::object();
        if (length) data["contentLength"] = *length;
        send(on_event, Json{{"event", "Started"}, {"data", std::move(data)}});
    };
    hooks.on_chunk = [on_event](std::size_t n) {
        send(on_event, Json{{"event", "Progress"}, {"data", Json{{"chunkLength", n}}}});
    };
    PALVORIA_TRY(auto bytes, fetcher_.get(update->download_url, hooks));
    send(on_event, Json{{"event", "Finished"}});

    if (auto verified = verify_manifest_signature(key_, update->signature, bytes); !verified) {
        if (log_enabled(LogLevel::Warn, kLogTarget))
            log_write(LogLevel::Warn, kLogTarget, "a letöltött frissítés aláírása nem ellenőrizhető, eldobva",
                      {{"version", update->version}, {"reason", error_message(verified.error())}});
        return std::move(verified).error();
    }

    auto package = std::make_shared<DownloadedPackage>();
    package->update_rid = update_rid;
    package->version = update->version;
    package->bytes = std::move(bytes);
    return resources_->add(std::move(package));
}

Result<void> Updater::install(ResourceId update_rid, ResourceId bytes_rid) {
    auto update = resources_->get<PendingUpdate>(update_rid);
    if (!update) return AppError::InvalidRequestData(fmt::format("nincs ilyen frissítés: {}", update_rid));
    auto package = resources_->get<DownloadedPackage>(bytes_rid);
    if (!package || package->update_rid != update_rid)
        return AppError::InvalidRequestData(fmt::format("nincs ilyen letöltött csomag: {}", bytes_rid));

    PALVORIA_CHECK(replace_executable(options_.install_target, package->bytes));
    resources_->close(bytes_rid);
    if (log_enabled(LogLevel::Info, kLogTarget))
        log_write(LogLevel::Info, kLogTarget, "frissítés telepítve",
                  {{"version", update->version}, {"path", options_.install_target.string()}});
    return ok();
}

Result<void> Updater::download_and_install(ResourceId update_rid, ChannelSink* on_event) {
    PALVORIA_TRY(auto bytes_rid, download(update_rid, on_event));
    return install(update_rid, bytes_rid);
}

}  // namespace palvoria::updater
