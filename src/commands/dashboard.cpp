// Commands of the server dashboard. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_dashboard_overview(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

CommandOutcome cmd_dashboard_series(AppState& /*state*/, const Args& args) {
    (void)args.u32("rangeDays");
    return not_available_yet(args);
}

CommandOutcome cmd_dashboard_devices(AppState& /*state*/, const Args& args) {
    (void)args.u32("page");
    return not_available_yet(args);
}

CommandOutcome cmd_set_profile_stats_range(AppState& /*state*/, const Args& args) {
    (void)args.u32("days");
    return not_available_yet(args);
}

}  // namespace palvoria
