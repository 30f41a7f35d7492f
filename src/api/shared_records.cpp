/*
 * Shared reply helpers used by several server areas. read_page_info and write_page_members read
 * the server's paging member and write the program's paging keys. SharePermission sorts permission
 * words while keeping their exact text. check_reply turns a reply into its body text or an
 * AppError, using the per-area StatusRules. accept_dropped_body decides whether a write's JSON
 * reply counts as success.
 */
#include "api/shared_records.h"

#include <fmt/format.h>

#include "api/client.h"
#include "api/text.h"

namespace palvoria {

PageInfo read_page_info(const json_read::Value& v) {
    auto r = v.record("struct PageInfo", 2);
    PageInfo p;
    // Absent fields keep the defaults: no next page, and page 1.
    p.has_next_page = r.value_or<bool>("has_next_page", false);
    p.current_page = r.value_or<std::uint32_t>("current_page", 1);
    return p;
}

void write_page_members(JsonWriter& out, const PageInfo& info, std::uint32_t per_page) {
    out.key("hasNextPage");
    out.boolean(info.has_next_page);
    out.key("currentPage");
    out.number(info.current_page);
    out.key("perPage");
    out.number(per_page);
}

// Each of the three known words maps to its Kind. Any other word becomes Other with the word
// stored, so text() always gives back what the server sent.
SharePermission SharePermission::parse(std::string_view word) {
    if (word == "r") return SharePermission(Kind::Read, "r");
    if (word == "rw") return SharePermission(Kind::ReadWrite, "rw");
    if (word == "admin") return SharePermission(Kind::Admin, "admin");
    return SharePermission(Kind::Other, std::string(word));
}

Result<std::string> check_reply(const Reply& reply, const StatusRules& rules) {
    // The body is read before the status is examined, so the 400 rule and the error excerpt can
    // both use it.
    PALVORIA_TRY(std::string body, reply.read_text());
    switch (reply.status) {
        case 200:
        case 201:
            return body;
        case 401:
            return AppError::InvalidCredentials();
        case 403:
            // An empty rule falls through to the general UnexpectedResponse error.
            if (rules.forbidden) return rules.forbidden();
            break;
        case 404:
            if (rules.not_found) return rules.not_found();
            break;
        case 400:
            if (rules.bad_request) {
                // A bad_request rule returning nullopt also falls through to the general error.
                if (auto e = rules.bad_request(body)) return std::move(*e);
            }
            break;
        default:
            break;
    }
    return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", reply.status, body_excerpt(body)));
}

Result<void> accept_dropped_body(const std::string& body) {
    auto parsed = json_read::parse_strict(body);
    if (!parsed.ok()) return AppError::ResponseNotJson();
    const Json& value = parsed.value();
    // The server's errors come as {"error_msg": …}; a 2xx status does not
    // make one a success, nor does a bare value say anything was done.
    if (!value.is_object() || value.contains("error_msg") || value.contains("error_message"))
        return AppError::UnexpectedResponse(body_excerpt(body));
    auto it = value.find("success");
    // A missing "success" is accepted. When present it must be the boolean true; for example,
    // {"success": "true"} is rejected.
    if (it != value.end() && !(it->is_boolean() && it->get<bool>()))
        return AppError::UnexpectedResponse(body_excerpt(body));
    return ok();
}

}  // namespace palvoria
