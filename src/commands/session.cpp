// Commands of server sessions. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_connect(AppState& /*state*/, const Args& args) {
    (void)args.string("profileId");
    return not_available_yet(args);
}

CommandOutcome cmd_authenticate(AppState& /*state*/, const Args& args) {
    (void)args.string("profileId");
    (void)args.string("password");
    (void)args.opt_string("otp");
    return not_available_yet(args);
}

CommandOutcome cmd_disconnect(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

CommandOutcome cmd_sign_out(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

}  // namespace palvoria
