#pragma once
// Replacing the installed executable with a verified package.

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace palvoria::updater {

// Writes `bytes` to a new file beside `target` (mode 0755, flushed to disk),
// renames it over `target` and flushes the directory. The rename is atomic:
// readers see either the old or the new program, never a partial one. On any
// failure the new file is removed and `target` is untouched.
// LocalFileUnwritable names the file and the reason.
Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes);

}  // namespace palvoria::updater
