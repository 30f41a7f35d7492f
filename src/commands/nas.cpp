// Commands of NAS file access. Bodies not built yet read their arguments and
// answer not_available_yet (see commands/registry.h).
#include "commands/registry.h"

namespace palvoria {

CommandOutcome cmd_nas_status(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

CommandOutcome cmd_save_nas_connection(AppState& /*state*/, const Args& args) {
    (void)args.object("input");
    (void)args.opt_string("password");
    return not_available_yet(args);
}

CommandOutcome cmd_delete_nas_connection(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

CommandOutcome cmd_set_nas_enabled(AppState& /*state*/, const Args& args) {
    (void)args.boolean("enabled");
    return not_available_yet(args);
}

CommandOutcome cmd_test_nas_connection(AppState& /*state*/, const Args& args) {
    (void)args.object("input");
    (void)args.opt_string("password");
    (void)args.opt_string("otp");
    return not_available_yet(args);
}

CommandOutcome cmd_nas_connect(AppState& /*state*/, const Args& args) {
    (void)args.opt_string("password");
    (void)args.opt_string("otp");
    return not_available_yet(args);
}

CommandOutcome cmd_nas_disconnect(AppState& /*state*/, const Args& args) {
    return not_available_yet(args);
}

CommandOutcome cmd_list_nas_dir(AppState& /*state*/, const Args& args) {
    (void)args.object("query");
    return not_available_yet(args);
}

CommandOutcome cmd_create_nas_folder(AppState& /*state*/, const Args& args) {
    (void)args.object("query");
    (void)args.string("name");
    return not_available_yet(args);
}

CommandOutcome cmd_rename_nas_entry(AppState& /*state*/, const Args& args) {
    (void)args.object("query");
    (void)args.string("path");
    (void)args.string("newName");
    return not_available_yet(args);
}

CommandOutcome cmd_delete_nas_entries(AppState& /*state*/, const Args& args) {
    (void)args.object("query");
    (void)args.strings("paths");
    return not_available_yet(args);
}

CommandOutcome cmd_move_nas_entries(AppState& /*state*/, const Args& args) {
    (void)args.object("query");
    (void)args.strings("paths");
    (void)args.string("destination");
    return not_available_yet(args);
}

CommandOutcome cmd_upload_nas_file(AppState& /*state*/, const Args& args) {
    (void)args.object("query");
    (void)args.string("localPath");
    return not_available_yet(args);
}

CommandOutcome cmd_download_nas_file(AppState& /*state*/, const Args& args) {
    (void)args.string("path");
    (void)args.string("targetPath");
    return not_available_yet(args);
}

}  // namespace palvoria
