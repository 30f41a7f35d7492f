// Commands of connection profiles. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_list_profiles(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

CommandOutcome cmd_create_profile(AppState& /*state*/, const Args& args) {
    (void)args.object("input");
    return not_available_yet(args);
}

CommandOutcome cmd_update_profile(AppState& /*state*/, const Args& args) {
    (void)args.string("id");
    (void)args.object("input");
    return not_available_yet(args);
}

CommandOutcome cmd_delete_profile(AppState& /*state*/, const Args& args) {
    (void)args.string("id");
    return not_available_yet(args);
}

}  // namespace palvoria
