#pragma once
// File names that come from elsewhere (a server's entry name) offered as a
// local file name.

#include <string>
#include <string_view>

namespace palvoria {

// One safe component: "/" and "\" and control characters (C0, DEL, C1)
// dropped, invalid UTF-8 shown as U+FFFD, Unicode white space trimmed at
// both ends; nothing left, "." or ".." → "download".
std::string safe_file_name(std::string_view proposed);

}  // namespace palvoria
