#pragma once
// The application context: everything that configures the shell, assembled
// once at start from constants and the embedded web files.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "shell/acl.h"
#include "shell/assets.h"

namespace palvoria {

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
};

struct PackageInfo {
    std::string name;
    std::string version;
    int major = 0, minor = 0, patch = 0;
    std::string description;
    std::string package_name;
};

inline constexpr int kIconSize = 32;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;  // RGBA8, straight alpha

// The default window icon: an indigo rounded square with a white cloud
// outline holding a 2×2 grid.
const IconPixels& default_icon();

struct AppContext {
    std::string identifier;
    WindowConfig window;
    std::string csp;  // completed per page when served
    PackageInfo package;
    const IconPixels* icon = nullptr;
    EmbeddedFiles files;
    const PermissionTable* permissions = nullptr;
    std::string dev_url;  // loaded instead of the embedded files in dev builds only
    Json plugin_settings;  // {"updater": {endpoints, pubkey, windows}}
};

inline constexpr std::string_view kPageCsp =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";
inline constexpr std::string_view kScheme = "palvoria";
inline constexpr std::string_view kOrigin = "palvoria://localhost";

AppContext build_generated_context(EmbeddedFiles files);

}  // namespace palvoria
