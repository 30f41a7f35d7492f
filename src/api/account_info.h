#pragma once
// GET "api2/account/info/": the signed-in account's canonical address.

#include <string>
#include <string_view>

#include "api/client.h"
#include "api/json_read.h"
#include "core/result.h"

namespace palvoria {

inline constexpr std::string_view kAccountInfoPath = "api2/account/info/";

struct AccountInfo {
    std::string email;
};

AccountInfo read_account_info(const json_read::Value& v);

// 200: the record (an HTML body is ResponseNotJson, a decoding failure
// UnexpectedResponse); 401 InvalidCredentials; else UnexpectedResponse
// "HTTP {}: {}".
Result<AccountInfo> fetch_account_info(const ApiClient& client);

}  // namespace palvoria
