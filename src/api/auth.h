#pragma once
// Signing in: POST "api2/auth-token/" with the user name, the password and,
// when the account asks for one, a one-time code in "X-SEAFILE-OTP".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/client.h"
#include "api/url.h"
#include "core/result.h"

namespace palvoria {

inline constexpr std::string_view kAuthTokenPath = "api2/auth-token/";
inline constexpr std::string_view kOtpHeader = "X-SEAFILE-OTP";

struct IssuedToken {
    std::string token;  // never empty
};
struct NeedsOtp {};
struct WrongOtp {};
struct WrongCredentials {};

using TokenOutcome = std::variant<IssuedToken, NeedsOtp, WrongOtp, WrongCredentials>;

// The reply rules of the sign-in, first match wins:
//  1. 400/401/403 with the OTP header reading "required" (trimmed, any case):
//     WrongOtp when a code was sent, else NeedsOtp;
//  2. 400: a body naming "two factor" is NeedsOtp with "missing", else
//     WrongOtp; without it WrongCredentials;
//  3. 401/403: WrongCredentials;
//  4. 200: {"token": …}; not such JSON → UnexpectedResponse(decoder message);
//     an absent, null or empty token → TokenNotReturned;
//  5. else UnexpectedResponse "HTTP {}: {}".
Result<TokenOutcome> read_token_response(std::uint16_t status, std::string_view body,
                                         const std::optional<std::string>& otp_header, bool code_given);

// One sign-in on a connection of its own (the api_http settings). The code,
// when given, is sent as is (an empty one as an empty header); a code that
// is not valid header text fails before anything is sent (Network).
Result<TokenOutcome> request_auth_token(const Url& address, std::string_view username,
                                        std::string_view password, const std::optional<std::string>& code,
                                        const ClientOptions& options = {});

}  // namespace palvoria
