/*
 * Reads the server's sysinfo reply into SysInfo and writes it back out as the interface record,
 * keeping missing figures as null rather than zero. get_sysinfo requests the endpoint, then passes
 * the reply through check_dashboard_reply, which the statistics fetches also use, and then decodes
 * the body.
 */
#include "api/admin_sysinfo.h"

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria {

namespace {

constexpr std::string_view kSysInfoPath = "api/v2.1/admin/sysinfo/";

using Count = std::optional<std::uint64_t>;

// Absent counts stay null in the output, so 0 and "not reported" remain distinct.
Json count_json(const Count& n) { return n ? Json(*n) : Json(nullptr); }

}  // namespace

// Every member goes through value_or, so an empty object {} decodes to all-null counts, false
// flags and empty texts.
SysInfo read_sysinfo(const json_read::Value& v) {
    auto r = v.record("struct SysInfo");
    SysInfo s;
    s.users_count = r.value_or<Count>("users_count", std::nullopt);
    s.active_users_count = r.value_or<Count>("active_users_count", std::nullopt);
    s.repos_count = r.value_or<Count>("repos_count", std::nullopt);
    s.total_files_count = r.value_or<Count>("total_files_count", std::nullopt);
    s.groups_count = r.value_or<Count>("groups_count", std::nullopt);
    s.total_storage = r.value_or<Count>("total_storage", std::nullopt);
    s.total_devices_count = r.value_or<Count>("total_devices_count", std::nullopt);
    s.current_connected_devices_count = r.value_or<Count>("current_connected_devices_count", std::nullopt);
    s.is_pro = r.value_or<bool>("is_pro", false);
    s.with_license = r.value_or<bool>("with_license", false);
    s.license_expiration = r.value_or<std::string>("license_expiration", "");
    s.license_maxusers = r.value_or<Count>("license_maxusers", std::nullopt);
    s.license_to = r.value_or<std::string>("license_to", "");
    return s;
}

Json sysinfo_to_json(const SysInfo& s) {
    Json j = Json::object();
    j["usersCount"] = count_json(s.users_count);
    j["activeUsersCount"] = count_json(s.active_users_count);
    j["reposCount"] = count_json(s.repos_count);
    j["totalFilesCount"] = count_json(s.total_files_count);
    j["groupsCount"] = count_json(s.groups_count);
    j["totalStorage"] = count_json(s.total_storage);
    j["totalDevicesCount"] = count_json(s.total_devices_count);
    j["currentConnectedDevicesCount"] = count_json(s.current_connected_devices_count);
    j["isPro"] = s.is_pro;
    j["withLicense"] = s.with_license;
    j["licenseExpiration"] = s.license_expiration;
    j["licenseMaxusers"] = count_json(s.license_maxusers);
    j["licenseTo"] = s.license_to;
    return j;
}

Result<std::string> check_dashboard_reply(const Reply& reply) {
    // The body is read before the status is looked at, so an unreadable body fails even a 401
    // reply.
    PALVORIA_TRY(std::string body, reply.read_text());
    if (reply.status >= 200 && reply.status <= 299) return body;
    if (reply.status == 401) return AppError::InvalidCredentials();
    return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", reply.status, body_excerpt(body)));
}

Result<SysInfo> parse_sysinfo_body(std::string_view body) {
    // Unlike the statistics and user parsers, this decodes the text directly and maps every
    // failure, an HTML page included, to AppError::Json.
    return json_read::decode_text(body, read_sysinfo).into_result([](std::string text) {
        return AppError::Json(std::move(text));
    });
}

Result<SysInfo> get_sysinfo(const ApiClient& client) {
    PALVORIA_TRY(Reply reply, api_get(client, kSysInfoPath));
    PALVORIA_TRY(std::string body, check_dashboard_reply(reply));
    return parse_sysinfo_body(body);
}

}  // namespace palvoria
