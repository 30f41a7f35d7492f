/*
 * Turns one sign-in attempt into a TokenOutcome. request_auth_token builds a throwaway ApiClient
 * on the address without its query and fragment, then posts the user name and password as an
 * unauthorized form, adding the one-time code when one is given. It passes the status, the OTP
 * reply header and the body text to read_token_response, which applies the header rules first and
 * then the status rules. A reply header that is not plain header text is treated as absent.
 */
#include "api/auth.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "api/json_read.h"
#include "api/text.h"

namespace palvoria {
namespace {

// An empty value passes. Tab and printable ASCII are accepted; any control or non-ASCII byte makes
// the OTP header count as missing.
bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7E);
    });
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

Result<TokenOutcome> read_token_response(std::uint16_t status, std::string_view body,
                                         const std::optional<std::string>& otp_header, bool code_given) {
    // The header rule runs before the plain 400 rule. So a 400 with "required" and a code that was
    // sent is WrongOtp, even when the body says "missing".
    if ((status == 400 || status == 401 || status == 403) && otp_header &&
        equals_ignoring_ascii_case(trim_unicode(*otp_header), "required")) {
        if (code_given) return TokenOutcome(WrongOtp{});
        return TokenOutcome(NeedsOtp{});
    }
    if (status == 400) {
        // The body is lowercased so that any casing matches. For example, a 400 body "Two Factor
        // auth token is Missing" gives NeedsOtp, and "Two factor token invalid" gives WrongOtp.
        std::string text = lower_ascii(body);
        if (text.find("two factor") != std::string::npos) {
            if (text.find("missing") != std::string::npos) return TokenOutcome(NeedsOtp{});
            return TokenOutcome(WrongOtp{});
        }
        return TokenOutcome(WrongCredentials{});
    }
    if (status == 401 || status == 403) return TokenOutcome(WrongCredentials{});
    if (status == 200) {
        auto token = json_read::decode_text(body, [](const json_read::Value& v) {
            return v.record("struct TokenBody").nullable<std::string>("token");
        });
        if (!token.ok()) return AppError::UnexpectedResponse(token.error().text());
        // A token that is present but empty is treated the same as a null or absent one.
        if (!token.value() || token.value()->empty()) return AppError::TokenNotReturned();
        return TokenOutcome(IssuedToken{std::move(*token.value())});
    }
    return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", status, body_excerpt(body)));
}

Result<TokenOutcome> request_auth_token(const Url& address, std::string_view username,
                                        std::string_view password, const std::optional<std::string>& code,
                                        const ClientOptions& options) {
    // Requests are joined to the address's path; its query and fragment do
    // not reach them.
    PALVORIA_TRY(ApiClient client, ApiClient::create(address.without_query().text(), std::string(), options));
    ApiRequest request;
    request.method = HttpMethod::Post;
    request.path = std::string(kAuthTokenPath);
    request.form = FormPairs{{"username", std::string(username)}, {"password", std::string(password)}};
    if (code) request.headers.emplace_back(std::string(kOtpHeader), *code);
    request.authorize = false;
    request.accept_json = false;
    PALVORIA_TRY(Reply reply, api_send(client, request));
    std::optional<std::string> otp_header = reply.header(kOtpHeader);
    // This filter runs after the reply arrives and before the rules see the header.
    if (otp_header && !is_header_text(*otp_header)) otp_header.reset();
    PALVORIA_TRY(std::string body, reply.read_text());
    return read_token_response(reply.status, body, otp_header, code.has_value());
}

}  // namespace palvoria
