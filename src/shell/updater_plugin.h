#pragma once
// "plugin:updater|check", "|download", "|install", "|download_and_install":
// the page's calls to the updater. The update a check found and the package a
// download verified live in the shell's resource table; the page holds their
// numbers and hands them back.

#include <memory>

#include "core/json.h"
#include "core/result.h"
#include "shell/shell.h"
#include "updater/updater.h"

namespace palvoria {

// Builds the updater from the context's "updater" plugin section: the running
// version, the captured executable as the install target, and (only in the
// end-to-end test program) the fake servers' CA as the one trust anchor.
Result<std::shared_ptr<updater::Updater>> create_updater(const Json& section);

// The plugin as run() registers it; its init builds the updater from the
// context (a failure there stops the start).
Plugin updater_plugin();

// The plugin over an updater made elsewhere (tests).
Plugin updater_plugin(std::shared_ptr<updater::Updater> updater);

}  // namespace palvoria
