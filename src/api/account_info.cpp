/*
 * Fetches the signed-in account's e-mail: fetch_account_info sends a GET and reads the body, and
 * read_account_info decodes only a 200 reply.
 */
#include "api/account_info.h"

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria {

AccountInfo read_account_info(const json_read::Value& v) {
    auto r = v.record("struct AccountInfo");
    return AccountInfo{r.required<std::string>("email")};
}

Result<AccountInfo> fetch_account_info(const ApiClient& client) {
    PALVORIA_TRY(Reply reply, api_get(client, kAccountInfoPath));
    // The body is read before the status is checked, so the error path can quote an excerpt of it.
    PALVORIA_TRY(std::string body, reply.read_text());
    if (reply.status == 200) return json_read::decode_success_body(body, read_account_info);
    if (reply.status == 401) return AppError::InvalidCredentials();
    return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", reply.status, body_excerpt(body)));
}

}  // namespace palvoria
