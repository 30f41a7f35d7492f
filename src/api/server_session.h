#pragma once
// The connected Seafile server: what the connect flow stores in
// AppState.server_session. Never changed once stored; a new connect replaces
// it whole, disconnect and sign-out remove it.

#include <cstdint>
#include <set>
#include <string>

#include "api/client.h"
#include "core/uuid.h"

namespace palvoria {

struct ServerVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    friend auto operator<=>(const ServerVersion&, const ServerVersion&) = default;
};

enum class Edition { Pro, Ce };

struct ServerSession {
    ApiClient client;
    std::set<std::string> features;  // each name once, in byte order
    ServerVersion version;
    Edition edition = Edition::Ce;   // Pro when features holds "seafile-pro"
    Uuid profile_id;
};

}  // namespace palvoria
