/*
 * Sends the admin probe GET and classifies only its status; the body is read just to build the
 * failure message, and a failed read leaves that excerpt empty.
 */
#include "api/admin_probe.h"

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria {

Result<void> probe_admin(const ApiClient& client) {
    PALVORIA_TRY(Reply reply, api_get(client, kAdminProbePath));
    switch (reply.status) {
        case 200: return ok();
        case 401: return AppError::InvalidCredentials();
        case 403: return AppError::NotAdmin();
        default: break;
    }
    auto body = reply.read_text();
    std::string text = body.ok() ? std::move(body).value() : std::string();
    return AppError::AdminProbeFailed(fmt::format("HTTP {}: {}", reply.status, body_excerpt(text)));
}

}  // namespace palvoria
