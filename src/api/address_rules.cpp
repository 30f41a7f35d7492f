/*
 * Checks texts given as account addresses. Each function trims with trim_unicode first and returns
 * the trimmed copy. validate_owner lets group addresses through untouched and sends every other
 * owner through validate_email.
 */
#include "api/address_rules.h"

#include "api/text.h"

namespace palvoria {

namespace {
constexpr std::string_view kGroupOwnerSuffix = "@seafile_group";
}  // namespace

Result<std::string> validate_email(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    const auto at = trimmed.find('@');
    if (at == std::string_view::npos) return AppError::InvalidEmail();
    const std::string_view local = trimmed.substr(0, at);
    const std::string_view domain = trimmed.substr(at + 1);
    // The text splits at the first "@". So "a@b@c" gives "a" and "b@c", and the second "@" in the
    // domain rejects it, as do "@b" and "a@".
    if (local.empty() || domain.empty() || domain.find('@') != std::string_view::npos) {
        return AppError::InvalidEmail();
    }
    return std::string(trimmed);
}

Result<std::string> existing_account_email(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return AppError::EmptyUsername();
    return std::string(trimmed);
}

Result<std::string> validate_owner(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.ends_with(kGroupOwnerSuffix)) return std::string(trimmed);
    return validate_email(trimmed);
}

}  // namespace palvoria
