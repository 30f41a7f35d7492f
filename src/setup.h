#pragma once
// The setup step: data directory, database, interrupted bulk runs, shared state.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "app_state.h"
#include "core/result.h"

namespace palvoria {

inline constexpr std::string_view kDatabaseFileName = "palvoria-admin.db";

// The per-user data directory: an absolute XDG_DATA_HOME, else
// <home>/.local/share, joined with the application identifier. `home` is $HOME
// (ignored when empty), `passwd_home` the home directory of the user database.
// None when neither gives a directory. Pointers may be null.
std::optional<std::filesystem::path> resolve_data_dir(const char* xdg_data_home, const char* home,
                                                      const char* passwd_home);

// mkdir -p: missing parents with mode 0777 (before umask), the directory
// itself 0700, narrowed to 0700 when it exists with another mode.
// DataDirUnavailable with the operating system's text on failure.
Result<void> create_data_dir(const std::filesystem::path& dir);

// Runs once on the main thread after the window exists and before any command
// is delivered. On failure nothing is registered and the caller ends the
// program (exit 101) with error_message() of the error.
Result<std::shared_ptr<AppState>> setup_app();

}  // namespace palvoria
