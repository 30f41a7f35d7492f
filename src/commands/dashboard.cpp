// Commands of the server dashboard: the server's figures, the statistics
// series with the range kept on the profile, and the devices.
#include <mutex>

#include "api/admin_devices.h"
#include "api/admin_statistics.h"
#include "api/admin_sysinfo.h"
#include "api/server_session.h"
#include "commands/registry.h"
#include "db/database.h"
#include "db/profiles_store.h"

namespace palvoria {

namespace {

// The copy of what a command needs from the session, taken under its lock.
template <class F>
auto from_session(const AppState& state, F&& take) -> Result<decltype(take(std::declval<const ServerSession&>()))> {
    if (!state.server_session) return AppError::NotConnectedToServer();
    std::lock_guard lock(state.server_session->mutex);
    if (!state.server_session->value) return AppError::NotConnectedToServer();
    return take(*state.server_session->value);
}

}  // namespace

CommandOutcome cmd_dashboard_overview(AppState& state, const Args& /*args*/) {
    return with_client(state, [](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(SysInfo info, get_sysinfo(client));
        return sysinfo_to_json(info);
    });
}

CommandOutcome cmd_dashboard_series(AppState& state, const Args& args) {
    const std::uint32_t range_days = args.u32("rangeDays");
    PALVORIA_TRY(ApiClient client,
                 from_session(state, [](const ServerSession& s) { return s.client; }));
    return fetch_dashboard_series(client, range_days, {});
}

CommandOutcome cmd_dashboard_devices(AppState& state, const Args& args) {
    const std::uint32_t page = args.page("page");
    return with_client(state, [page](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(DeviceEnvelope envelope, get_devices_page(client, page));
        return device_page_json(envelope, page);
    });
}

CommandOutcome cmd_set_profile_stats_range(AppState& state, const Args& args) {
    const std::uint32_t days = args.u32("days");
    PALVORIA_TRY(Uuid profile_id,
                 from_session(state, [](const ServerSession& s) { return s.profile_id; }));
    // The session lock is released above; the two are never held together.
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    PALVORIA_CHECK(store_stats_range(*db, profile_id, days));
    return Json(nullptr);
}

}  // namespace palvoria
