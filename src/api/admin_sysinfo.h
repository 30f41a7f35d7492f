#pragma once
// The server's system information ("api/v2.1/admin/sysinfo/"): the figures
// of the server tab, and the status check the dashboard requests share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/json_read.h"
#include "core/json.h"
#include "core/result.h"

namespace palvoria {

// The server's figures. Every member may be missing from the reply: the
// numbers are then null, the flags false and the texts empty.
struct SysInfo {
    std::optional<std::uint64_t> users_count;
    std::optional<std::uint64_t> active_users_count;
    std::optional<std::uint64_t> repos_count;
    std::optional<std::uint64_t> total_files_count;
    std::optional<std::uint64_t> groups_count;
    std::optional<std::uint64_t> total_storage;  // bytes
    std::optional<std::uint64_t> total_devices_count;
    std::optional<std::uint64_t> current_connected_devices_count;
    bool is_pro = false;
    bool with_license = false;
    std::string license_expiration;  // verbatim
    std::optional<std::uint64_t> license_maxusers;
    std::string license_to;
};

// "struct SysInfo": numbers take null or a non-negative integer, flags and
// texts refuse null, unknown members are skipped.
SysInfo read_sysinfo(const json_read::Value& v);

// The interface record: thirteen camelCase members in a fixed order.
Json sysinfo_to_json(const SysInfo& info);

// The dashboard requests' status check: any 2xx passes with the body text,
// 401 is InvalidCredentials, every other status UnexpectedResponse
// "HTTP {status}: {excerpt}". A body that cannot be read is Network.
Result<std::string> check_dashboard_reply(const Reply& reply);

// A 2xx body as SysInfo; anything that does not decode (an HTML page and an
// empty body included) is Json with the reader's message.
Result<SysInfo> parse_sysinfo_body(std::string_view body);

Result<SysInfo> get_sysinfo(const ApiClient& client);

}  // namespace palvoria
