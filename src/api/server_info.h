#pragma once
// GET "api2/server-info/": the server's version and feature names.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/json_read.h"
#include "api/server_session.h"
#include "core/result.h"

namespace palvoria {

inline constexpr std::string_view kServerInfoPath = "api2/server-info/";
inline constexpr ServerVersion kMinimumServerVersion{11, 0, 0};

struct ServerInfo {
    std::string version;
    std::vector<std::string> features;  // absent: empty
};

// An object (other keys ignored) or a two-element array [version, features].
ServerInfo read_server_info(const json_read::Value& v);

// The request and its status rules: 401 InvalidCredentials; 2xx decoded (a
// failure is Json); another status UnexpectedResponse "HTTP {}: {}".
Result<ServerInfo> fetch_server_info(const ApiClient& client);

// The version as the server reports it: trimmed, its leading run of digits
// and dots split at the dots into at most three unsigned 32-bit numbers
// (missing ones 0); UnparseableVersion(raw) otherwise, UnsupportedServer
// below the minimum major version.
Result<ServerVersion> parse_server_version(std::string_view raw);

std::string version_text(const ServerVersion& v);

// "pro" when the feature set holds exactly "seafile-pro".
Edition edition_of(const std::set<std::string>& features);
std::string_view edition_text(Edition e);

}  // namespace palvoria
