#pragma once
// The devices the server knows ("api/v2.1/admin/devices/"), a page of 25 at
// a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/json_read.h"
#include "api/shared_records.h"
#include "core/json.h"
#include "core/result.h"

namespace palvoria {

inline constexpr std::uint32_t kDevicesPerPage = 25;

// One client installation. Texts default to "", the flag to false; the
// last-seen time is passed on as the server writes it (or null).
struct Device {
    std::string user;
    std::string user_name;
    std::string device_name;
    std::string platform;
    std::string client_version;
    std::optional<std::string> last_accessed;
    std::string last_login_ip;
    bool is_desktop_client = false;
};

struct DeviceEnvelope {
    std::vector<Device> devices;
    std::optional<PageInfo> page_info;
};

Device read_device(const json_read::Value& v);
DeviceEnvelope read_device_envelope(const json_read::Value& v);

Json device_to_json(const Device& d);

// The reply of dashboard_devices: {devices, hasNextPage, currentPage}; the
// requested page stands in when the server sends no paging record.
Json device_page_json(const DeviceEnvelope& envelope, std::uint32_t requested_page);

// "api/v2.1/admin/devices/?page={page}&per_page=25"; the page goes out as given.
std::string devices_path(std::uint32_t page);

Result<DeviceEnvelope> get_devices_page(const ApiClient& client, std::uint32_t page);

}  // namespace palvoria
