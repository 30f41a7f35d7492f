#pragma once
// Share links and upload links of the admin API ("api/v2.1/admin/share-links/"
// and "…/upload-links/"): one page of links of one kind, the detail of one
// link, deleting one link, and the reply check these requests share.
//
// A link's address (LinkDetail::link) is a capability: it goes to the
// interface as data and is never logged or put into an error text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/json_read.h"
#include "api/server_time.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace palvoria {

enum class LinkKind { Share, Upload };
// Exactly "share" or "upload".
std::optional<LinkKind> parse_link_kind(std::string_view text) noexcept;
// "share-links" or "upload-links".
std::string_view link_kind_segment(LinkKind kind) noexcept;

enum class LinkOrderBy { Ctime, ViewCnt };
enum class LinkDirection { Asc, Desc };
struct LinkOrder {
    LinkOrderBy order_by = LinkOrderBy::Ctime;
    LinkDirection direction = LinkDirection::Desc;
};
// Exactly "ctime"/"view_cnt" and "asc"/"desc".
std::optional<LinkOrderBy> parse_link_order_by(std::string_view text) noexcept;
std::optional<LinkDirection> parse_link_direction(std::string_view text) noexcept;

// One link of either kind.
struct LinkRecord {
    std::string name;  // obj_name of a share link, path of an upload link
    std::string token;
    std::string creator_email;
    std::string creator_name;
    std::optional<Timestamp> ctime;
    std::uint64_t view_cnt = 0;  // a negative count is 0
    std::optional<Timestamp> expire_date;
    bool is_expired = false;
};
// The interface's ShareLink: name, token, creatorEmail, creatorName, ctime,
// viewCnt, expireDate, isExpired.
Json to_json(const LinkRecord& link);
// The same record written straight as JSON text.
void write_link(JsonWriter& out, const LinkRecord& link);

struct LinkPage {
    std::vector<LinkRecord> links;
    std::uint64_t count = 0;  // the server's total for the kind
};

// The decoding of a page body ("struct ShareLinkEnvelope" /
// "struct UploadLinkEnvelope"); HTML is ResponseNotJson.
Result<LinkPage> parse_links_page(LinkKind kind, std::string_view body);

// 200/201 → body; 400 UnexpectedResponse(body_excerpt); 401
// InvalidCredentials; 403 ShareManagementNotPermitted; 404
// ShareLinkNotFound; anything else "HTTP {status}: {excerpt}".
Result<std::string> map_link_status(std::uint16_t status, const std::string& body);
// Reads the body (a failure is Network), then map_link_status.
Result<std::string> check_link_response(const Reply& reply);

// GET "api/v2.1/admin/{segment}/?page={}&per_page={}" [+ order].
Result<LinkPage> get_links_page(const ApiClient& client, LinkKind kind, std::uint32_t page,
                                std::uint32_t per_page, const std::optional<LinkOrder>& order);

// "api/v2.1/admin/{segment}/{token}/": the token as one encoded segment.
std::string link_path(LinkKind kind, std::string_view token);

// DELETE of one link; the token is used as given. The reply body is not
// used, but a 200 that is an HTML page is ResponseNotJson, never a removal.
Result<void> delete_link(const ApiClient& client, LinkKind kind, std::string_view token);

struct LinkDetail {
    std::string token;
    std::string repo_id;
    std::string repo_name;
    std::string path;
    std::string obj_name;
    std::optional<bool> is_dir;
    std::string link;
    std::string creator_email;
    std::string creator_name;
    std::optional<Timestamp> ctime;
    std::uint64_t view_cnt = 0;
    std::optional<Timestamp> expire_date;
    bool is_expired = false;
};
// token, repoId, repoName, path, objName, isDir, link, creatorEmail,
// creatorName, ctime, viewCnt, expireDate, isExpired.
Json to_json(const LinkDetail& detail);

// "struct RawLinkDetail"; HTML is ResponseNotJson.
Result<LinkDetail> parse_link_detail(std::string_view body);

// GET of one link: a 500 is LinkDetailUnavailable, other statuses as
// map_link_status.
Result<LinkDetail> get_link_detail(const ApiClient& client, LinkKind kind, std::string_view token);

}  // namespace palvoria
