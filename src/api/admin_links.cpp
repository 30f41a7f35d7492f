/*
 * Builds the admin requests for share links and upload links, checks their replies and decodes the
 * bodies into LinkRecord, LinkPage and LinkDetail values. A page request builds its path from the
 * kind's segment, the page numbers and an optional order, sends a GET, and passes the reply
 * through check_link_response, which reads the body and maps the status. It then decodes the
 * envelope for that kind. Deleting a link and reading its detail use link_path. The detail request
 * checks for status 500 before the shared status mapping.
 */
#include "api/admin_links.h"

#include <fmt/format.h>

#include "api/shared_records.h"
#include "api/text.h"

namespace palvoria {

using json_read::Value;

// Matching is exact and case-sensitive, so "Share" or " share" gives nullopt and the caller
// reports the unknown kind.
std::optional<LinkKind> parse_link_kind(std::string_view text) noexcept {
    if (text == "share") return LinkKind::Share;
    if (text == "upload") return LinkKind::Upload;
    return std::nullopt;
}

std::string_view link_kind_segment(LinkKind kind) noexcept {
    return kind == LinkKind::Share ? "share-links" : "upload-links";
}

std::optional<LinkOrderBy> parse_link_order_by(std::string_view text) noexcept {
    if (text == "ctime") return LinkOrderBy::Ctime;
    if (text == "view_cnt") return LinkOrderBy::ViewCnt;
    return std::nullopt;
}

std::optional<LinkDirection> parse_link_direction(std::string_view text) noexcept {
    if (text == "asc") return LinkDirection::Asc;
    if (text == "desc") return LinkDirection::Desc;
    return std::nullopt;
}

namespace {

// Clamps a server count to unsigned: -3 becomes 0 and 42 stays 42, where a plain cast of -3 would
// wrap to a value near 2^64.
std::uint64_t count_or_zero(std::int64_t n) {
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// The two kinds share one record shape except for the name: a share link names its object in
// obj_name, an upload link in path. Missing text fields fall back to empty strings, a missing view
// count to 0 and a missing expiry flag to false.
LinkRecord read_link(const Value& v, LinkKind kind) {
    auto r = v.record(kind == LinkKind::Share ? "struct RawShareLink" : "struct RawUploadLink");
    LinkRecord link;
    link.token = r.value_or<std::string>("token", "");
    link.name = r.value_or<std::string>(kind == LinkKind::Share ? "obj_name" : "path", "");
    link.creator_email = r.value_or<std::string>("creator_email", "");
    link.creator_name = r.value_or<std::string>("creator_name", "");
    link.ctime = server_time_field(r, "ctime");
    link.view_cnt = count_or_zero(r.value_or<std::int64_t>("view_cnt", 0));
    link.expire_date = server_time_field(r, "expire_date");
    link.is_expired = r.value_or<bool>("is_expired", false);
    return link;
}

}  // namespace

Json to_json(const LinkRecord& link) {
    Json j = Json::object();
    j["name"] = link.name;
    j["token"] = link.token;
    j["creatorEmail"] = link.creator_email;
    j["creatorName"] = link.creator_name;
    j["ctime"] = rfc3339_or_null(link.ctime);
    j["viewCnt"] = link.view_cnt;
    j["expireDate"] = rfc3339_or_null(link.expire_date);
    j["isExpired"] = link.is_expired;
    return j;
}

// Writes the same keys in the same order as to_json(LinkRecord) without building a Json tree, so
// both must change together when a field is added.
void write_link(JsonWriter& out, const LinkRecord& link) {
    out.begin_object();
    out.key("name");
    out.string(link.name);
    out.key("token");
    out.string(link.token);
    out.key("creatorEmail");
    out.string(link.creator_email);
    out.key("creatorName");
    out.string(link.creator_name);
    out.key("ctime");
    write_rfc3339_or_null(out, link.ctime);
    out.key("viewCnt");
    out.number(link.view_cnt);
    out.key("expireDate");
    write_rfc3339_or_null(out, link.expire_date);
    out.key("isExpired");
    out.boolean(link.is_expired);
    out.end_object();
}

// The list key depends on the kind (share_link_list or upload_link_list). Both the list and count
// are required, so a body missing either fails to decode instead of giving an empty page. Every
// element is read with the same kind as the envelope.
Result<LinkPage> parse_links_page(LinkKind kind, std::string_view body) {
    return json_read::decode_success_body(body, [kind](const Value& v) {
        bool share = kind == LinkKind::Share;
        auto r = v.record(share ? "struct ShareLinkEnvelope" : "struct UploadLinkEnvelope");
        LinkPage page;
        page.links = r.required_with(share ? "share_link_list" : "upload_link_list",
                                     [kind](const Value& list) {
                                         return list.elements(
                                             [kind](const Value& e) { return read_link(e, kind); });
                                     });
        page.count = r.required<std::uint64_t>("count");
        return page;
    });
}

// Only 400 shows the bare body excerpt. Any other unlisted status gets a prefix: a 502 with body
// "Bad gateway" becomes "HTTP 502: " followed by the excerpt.
Result<std::string> map_link_status(std::uint16_t status, const std::string& body) {
    switch (status) {
        case 200:
        case 201:
            return body;
        case 400:
            return AppError::UnexpectedResponse(body_excerpt(body));
        case 401:
            return AppError::InvalidCredentials();
        case 403:
            return AppError::ShareManagementNotPermitted();
        case 404:
            return AppError::ShareLinkNotFound();
        default:
            return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", status, body_excerpt(body)));
    }
}

// The body is read before the status is looked at, so a read failure is returned even for an error
// status.
Result<std::string> check_link_response(const Reply& reply) {
    PALVORIA_TRY(std::string body, reply.read_text());
    return map_link_status(reply.status, body);
}

// Example: Upload, page 2, per_page 25, order {ViewCnt, Asc} gives
// "api/v2.1/admin/upload-links/?page=2&per_page=25&order_by=view_cnt&direction=asc". With no
// order, only page and per_page are sent.
Result<LinkPage> get_links_page(const ApiClient& client, LinkKind kind, std::uint32_t page,
                                std::uint32_t per_page, const std::optional<LinkOrder>& order) {
    std::string path = fmt::format("api/v2.1/admin/{}/?page={}&per_page={}",
                                   link_kind_segment(kind), page, per_page);
    if (order) {
        path += fmt::format("&order_by={}&direction={}",
                            order->order_by == LinkOrderBy::Ctime ? "ctime" : "view_cnt",
                            order->direction == LinkDirection::Asc ? "asc" : "desc");
    }
    PALVORIA_TRY(Reply reply, api_get(client, path));
    PALVORIA_TRY(std::string body, check_link_response(reply));
    return parse_links_page(kind, body);
}

std::string link_path(LinkKind kind, std::string_view token) {
    return fmt::format("api/v2.1/admin/{}/{}/", link_kind_segment(kind), encode_path_segment(token));
}

// A success status alone is not taken as removal: the body still goes through accept_dropped_body,
// whose result is returned.
Result<void> delete_link(const ApiClient& client, LinkKind kind, std::string_view token) {
    PALVORIA_TRY(Reply reply, api_delete(client, link_path(kind, token)));
    PALVORIA_TRY(std::string body, check_link_response(reply));
    return accept_dropped_body(body);
}

Json to_json(const LinkDetail& d) {
    Json j = Json::object();
    j["token"] = d.token;
    j["repoId"] = d.repo_id;
    j["repoName"] = d.repo_name;
    j["path"] = d.path;
    j["objName"] = d.obj_name;
    j["isDir"] = d.is_dir ? Json(*d.is_dir) : Json(nullptr);
    j["link"] = d.link;
    j["creatorEmail"] = d.creator_email;
    j["creatorName"] = d.creator_name;
    j["ctime"] = rfc3339_or_null(d.ctime);
    j["viewCnt"] = d.view_cnt;
    j["expireDate"] = rfc3339_or_null(d.expire_date);
    j["isExpired"] = d.is_expired;
    return j;
}

// Every field falls back to empty, 0 or false when missing, and is_dir stays null. view_cnt is
// clamped the same way as in a list record.
Result<LinkDetail> parse_link_detail(std::string_view body) {
    return json_read::decode_success_body(body, [](const Value& v) {
        auto r = v.record("struct RawLinkDetail");
        LinkDetail d;
        d.token = r.value_or<std::string>("token", "");
        d.repo_id = r.value_or<std::string>("repo_id", "");
        d.repo_name = r.value_or<std::string>("repo_name", "");
        d.path = r.value_or<std::string>("path", "");
        d.obj_name = r.value_or<std::string>("obj_name", "");
        d.is_dir = r.nullable<bool>("is_dir");
        d.link = r.value_or<std::string>("link", "");
        d.creator_email = r.value_or<std::string>("creator_email", "");
        d.creator_name = r.value_or<std::string>("creator_name", "");
        d.ctime = server_time_field(r, "ctime");
        d.view_cnt = count_or_zero(r.value_or<std::int64_t>("view_cnt", 0));
        d.expire_date = server_time_field(r, "expire_date");
        d.is_expired = r.value_or<bool>("is_expired", false);
        return d;
    });
}

// The body is read before the status check, so a read failure takes precedence over a 500. A 500
// is caught before map_link_status, whose default would report it as "HTTP 500: …".
Result<LinkDetail> get_link_detail(const ApiClient& client, LinkKind kind, std::string_view token) {
    PALVORIA_TRY(Reply reply, api_get(client, link_path(kind, token)));
    PALVORIA_TRY(std::string text, reply.read_text());
    if (reply.status == 500) return AppError::LinkDetailUnavailable();
    PALVORIA_TRY(std::string body, map_link_status(reply.status, text));
    return parse_link_detail(body);
}

}  // namespace palvoria
