/*
 * Exposes the updater to the page as four commands (check, download, install,
 * download_and_install), each run on the blocking pool against an Updater held in a shared slot. A
 * check keeps the found update in the shell's resource table and returns its metadata with that
 * resource number. A download keeps the package the same way and returns its number. Install takes
 * both numbers back and closes the package entry once the install succeeds. The slot is filled
 * either by the plugin's init from the "updater" settings section or up front by the overload that
 * takes an Updater.
 */
#include "shell/updater_plugin.h"

#include <exception>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "api/ca_bundle.h"
#include "core/identity.h"
#include "core/thread_pool.h"
#include "shell/plugins.h"

namespace palvoria {

namespace {

using updater::DownloadedPackage;
using updater::PendingUpdate;
using updater::Updater;
using updater::UpdaterResource;

// Set by the plugin's init before the shell runs; only read afterwards.
struct UpdaterSlot {
    // Stays null until init assigns it; handler checks it on every call, so a command arriving
    // while it is empty is rejected instead of dereferencing null.
    std::shared_ptr<Updater> updater;
};

// Everything the page can hand back is kept as an UpdaterResource, so a
// number that names something else (or the wrong one of the two) is refused
// here instead of being misread.
template <class T>
std::shared_ptr<T> find_resource(std::uint32_t rid) {
    // The entry is read as the common UpdaterResource base and then narrowed; dynamic_pointer_cast
    // gives null when the number holds the other kind, so find_update given a package number fails
    // just as an unknown number does.
    return std::dynamic_pointer_cast<T>(resources().get<UpdaterResource>(rid));
}

// A null lookup becomes InvalidRequestData carrying the number, so the page gets a request error
// rather than an internal one; find_package below does the same for packages.
Result<std::shared_ptr<PendingUpdate>> find_update(std::uint32_t rid) {
    if (auto update = find_resource<PendingUpdate>(rid)) return update;
    return AppError::InvalidRequestData(fmt::format("nincs ilyen frissítés: {}", rid));
}

Result<std::shared_ptr<DownloadedPackage>> find_package(std::uint32_t rid) {
    if (auto package = find_resource<DownloadedPackage>(rid)) return package;
    return AppError::InvalidRequestData(fmt::format("nincs ilyen letöltött csomag: {}", rid));
}

// Stored under the base type, which is what find_resource reads back; the returned number is what
// the page later passes as "rid", "updateRid" or "bytesRid".
std::uint32_t keep(std::shared_ptr<UpdaterResource> resource) {
    return resources().add<UpdaterResource>(std::move(resource));
}

// When check yields no update the page gets null and nothing is stored; otherwise the update is
// kept first so its metadata can carry the resource number.
Result<Json> check(Updater& u, const Args&) {
    PALVORIA_TRY(auto update, u.check());
    if (!update) return Json(nullptr);
    const std::uint32_t rid = keep(update);
    return updater::update_metadata(*update, rid);
}

// Progress goes to the page's "onEvent" channel; the update entry stays open because install needs
// it again alongside the package number.
Result<Json> download(Updater& u, const Args& args) {
    auto channel = args.channel("onEvent");
    const std::uint32_t rid = args.u32("rid");
    PALVORIA_TRY(auto update, find_update(rid));
    PALVORIA_TRY(auto package, u.download(*update, channel.get()));
    return Json(keep(package));
}

// The package entry is closed only after install succeeds, so a failed install leaves both numbers
// usable for another try; the update entry is not closed here.
Result<Json> install(Updater& u, const Args& args) {
    const std::uint32_t update_rid = args.u32("updateRid");
    const std::uint32_t bytes_rid = args.u32("bytesRid");
    PALVORIA_TRY(auto update, find_update(update_rid));
    PALVORIA_TRY(auto package, find_package(bytes_rid));
    PALVORIA_CHECK(u.install(*update, *package));
    // The bytes are in place; holding them further only costs memory.
    resources().close(bytes_rid);
    return Json(nullptr);
}

Result<Json> download_and_install(Updater& u, const Args& args) {
    auto channel = args.channel("onEvent");
    const std::uint32_t rid = args.u32("rid");
    PALVORIA_TRY(auto update, find_update(rid));
    // Nothing is added to the resource table on this path, so no package number ever reaches the
    // page.
    PALVORIA_CHECK(u.download_and_install(*update, channel.get()));
    return Json(nullptr);
}

using Work = Result<Json> (*)(Updater&, const Args&);

// The shell calls plugin handlers on a worker; fetching and writing files
// block, so the work moves to the blocking pool and answers from there.
PluginHandler handler(std::shared_ptr<UpdaterSlot> slot, Work work) {
    // The call is moved into a shared_ptr so the posted task carries it by a copyable capture; the
    // handler returns at once and the reply is sent later from the pool thread.
    return [slot, work](CommandCall call) {
        auto shared = std::make_shared<CommandCall>(std::move(call));
        blocking_pool().post([slot, work, shared] {
            CommandCall& c = *shared;
            try {
                if (!slot->updater) {
                    c.reply.reject_error(AppError::Other("a frissítő nincs előkészítve"));
                    return;
                }
                const Args args(c.name, &c.args, &c.channels);
                auto result = work(*slot->updater, args);
                if (result)
                    c.reply.resolve(std::move(result).value());
                else
                    c.reply.reject_error(result.error());
            } catch (const ArgsError& e) {
                // ArgsError is answered with its own text; any other exception is wrapped with the
                // command name, so nothing escapes the pool task unanswered.
                c.reply.reject_text(e.what());
            } catch (...) {
                c.reply.reject_error(AppError::Other(join_error_text(c.name, std::current_exception())));
            }
        });
    };
}

// Every command's handler shares the same slot, so filling it once in init reaches all four.
Plugin plugin_over(std::shared_ptr<UpdaterSlot> slot) {
    Plugin p{"updater", {}};
    p.commands.emplace_back("check", handler(slot, check));
    p.commands.emplace_back("download", handler(slot, download));
    p.commands.emplace_back("install", handler(slot, install));
    p.commands.emplace_back("download_and_install", handler(slot, download_and_install));
    return p;
}

}  // namespace

Result<std::shared_ptr<Updater>> create_updater(const Json& section) {
    PALVORIA_TRY(auto settings, updater::UpdaterSettings::from_section(section));
    // The executable path becomes the install target, so an empty one is refused before an Updater
    // is built.
    if (executable_path().empty()) return AppError::Other("a futó program útvonala nem ismert");
    return Updater::create(
        {std::move(settings), std::string(kVersion), executable_path(), e2e_extra_ca_pem()});
}

Plugin updater_plugin() {
    auto slot = std::make_shared<UpdaterSlot>();
    Plugin p = plugin_over(slot);
    // A settings value that is not an object, or lacks "updater", passes null to create_updater,
    // leaving from_section to accept or refuse it.
    p.init = [slot](const AppContext& context) -> Result<void> {
        const Json& settings = context.plugin_settings;
        const bool present = settings.is_object() && settings.contains("updater");
        PALVORIA_TRY(slot->updater, create_updater(present ? settings.at("updater") : Json(nullptr)));
        return ok();
    };
    return p;
}

// The slot is filled here and no init is set, so the commands work without the shell running an
// init.
Plugin updater_plugin(std::shared_ptr<Updater> updater) {
    auto slot = std::make_shared<UpdaterSlot>();
    slot->updater = std::move(updater);
    return plugin_over(slot);
}

}  // namespace palvoria
