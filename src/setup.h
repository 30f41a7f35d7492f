#pragma once
// The setup step: data directory, database, interrupted bulk runs, shared state.

#include <memory>

#include "app_state.h"
#include "core/result.h"

namespace palvoria {

// Runs once on the main thread after the window exists and before any command
// is delivered. On failure nothing is registered and the caller ends the
// program (exit 101) with the error's message.
Result<std::shared_ptr<AppState>> setup_app();

}  // namespace palvoria
