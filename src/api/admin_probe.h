#pragma once
// The administrator probe: one page of one user from the admin users
// endpoint. Only its status counts.

#include <string_view>

#include "api/client.h"
#include "core/result.h"

namespace palvoria {

inline constexpr std::string_view kAdminProbePath = "api/v2.1/admin/users/?per_page=1";

// 200 ok; 401 InvalidCredentials; 403 NotAdmin; any other status (201
// included) AdminProbeFailed "HTTP {}: {}". An unreadable body counts as empty.
Result<void> probe_admin(const ApiClient& client);

}  // namespace palvoria
