#pragma once
#include <string_view>

namespace palvoria {

inline constexpr std::string_view kProductName = "Palvoria Admin";
inline constexpr std::string_view kVersion = "1.2.0";
// Names the data directory and the Secret Service entries: never change it.
inline constexpr std::string_view kAppIdentifier = "hu.palvoria.adminapp";
inline constexpr std::string_view kLogTargetRoot = "palvoria_admin_lib";

}  // namespace palvoria
