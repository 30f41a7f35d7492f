// Commands of user accounts. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_list_users(AppState& /*state*/, const Args& args) {
    (void)args.u32("page");
    (void)args.u32("perPage");
    return not_available_yet(args);
}

CommandOutcome cmd_search_users(AppState& /*state*/, const Args& args) {
    (void)args.string("query");
    return not_available_yet(args);
}

CommandOutcome cmd_create_user(AppState& /*state*/, const Args& args) {
    (void)args.object("input");
    return not_available_yet(args);
}

CommandOutcome cmd_update_user(AppState& /*state*/, const Args& args) {
    (void)args.string("email");
    (void)args.object("input");
    return not_available_yet(args);
}

CommandOutcome cmd_delete_user(AppState& /*state*/, const Args& args) {
    (void)args.string("email");
    return not_available_yet(args);
}

CommandOutcome cmd_reset_user_password(AppState& /*state*/, const Args& args) {
    (void)args.string("email");
    return not_available_yet(args);
}

CommandOutcome cmd_set_user_password(AppState& /*state*/, const Args& args) {
    (void)args.string("email");
    (void)args.string("password");
    return not_available_yet(args);
}

}  // namespace palvoria
