#pragma once
// The updater's section of the built-in configuration and its reading.

#include <string>

#include "core/json.h"
#include "core/result.h"

namespace palvoria::updater {

inline constexpr std::string_view kManifestPathSuffix = "/palvoria-admin/latest.json";

// The `updater` plugin section as the application context holds it:
// {"endpoints": [<manifest address>], "pubkey": <base64 of the minisign
// public-key file>, "windows": {"installerArgs": ["/VERYSILENT", "/NORESTART"]}}.
Json built_in_updater_section();

struct UpdaterSettings {
    std::string endpoint;  // the one manifest address
    std::string pubkey;    // base64 of the minisign public-key file

    // Reads the plugin section; InvalidRequestData names the member at fault.
    static Result<UpdaterSettings> from_section(const Json& section);
};

}  // namespace palvoria::updater
