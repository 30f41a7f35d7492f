#pragma once
// The NAS session machinery of the NAS commands, open to tests: the pause
// used between re-login attempts and between move polls, and the connection
// settings the commands use.

#include <optional>
#include <string>

#include "api/nas_client.h"
#include "app_state.h"

namespace palvoria {

// The pause of the NAS commands (a real sleep unless a test replaced it).
NasSleeper& nas_sleeper();

// The NAS connection settings of this state: the test roots and request
// limit of `client_options` when set, and the given public-key pin.
NasClientOptions nas_client_options(const AppState& state, std::optional<std::string> pin);

}  // namespace palvoria
