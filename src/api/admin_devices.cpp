/*
 * Fetches one page of the admin devices listing and turns it into a JSON reply. get_devices_page
 * builds the path and checks the reply with check_dashboard_reply. It then decodes the body
 * through read_device_envelope, which reads each entry with read_device. device_page_json maps the
 * records to camelCase keys and takes paging from the server's record or from the requested page.
 */
#include "api/admin_devices.h"

#include <fmt/format.h>

#include "api/admin_sysinfo.h"

namespace palvoria {

Device read_device(const json_read::Value& v) {
    auto r = v.record("struct Device");
    Device d;
    d.user = r.value_or<std::string>("user", "");
    d.user_name = r.value_or<std::string>("user_name", "");
    d.device_name = r.value_or<std::string>("device_name", "");
    d.platform = r.value_or<std::string>("platform", "");
    d.client_version = r.value_or<std::string>("client_version", "");
    d.last_accessed = r.nullable<std::string>("last_accessed");
    d.last_login_ip = r.value_or<std::string>("last_login_ip", "");
    d.is_desktop_client = r.value_or<bool>("is_desktop_client", false);
    return d;
}

DeviceEnvelope read_device_envelope(const json_read::Value& v) {
    auto r = v.record("struct DeviceEnvelope");
    DeviceEnvelope e;
    // A missing "devices" field gives an empty list instead of a decoding failure.
    e.devices = r.optional_with("devices", json_read::array_of(read_device)).value_or(std::vector<Device>{});
    // The lambda maps an explicit null to nullopt, and value_or covers an absent field, so both
    // cases leave page_info empty.
    e.page_info = r.optional_with("page_info", [](const json_read::Value& p) -> std::optional<PageInfo> {
                       if (p.is_null()) return std::nullopt;
                       return read_page_info(p);
                   }).value_or(std::nullopt);
    return e;
}

Json device_to_json(const Device& d) {
    Json j = Json::object();
    j["deviceName"] = d.device_name;
    j["platform"] = d.platform;
    j["clientVersion"] = d.client_version;
    j["user"] = d.user;
    j["userName"] = d.user_name;
    // A missing last-seen time stays null in the output rather than becoming an empty text.
    j["lastAccessed"] = d.last_accessed ? Json(*d.last_accessed) : Json(nullptr);
    j["lastLoginIp"] = d.last_login_ip;
    j["isDesktopClient"] = d.is_desktop_client;
    return j;
}

Json device_page_json(const DeviceEnvelope& envelope, std::uint32_t requested_page) {
    Json devices = Json::array();
    for (const auto& d : envelope.devices) devices.push_back(device_to_json(d));
    Json j = Json::object();
    j["devices"] = std::move(devices);
    j["hasNextPage"] = envelope.page_info ? envelope.page_info->has_next_page : false;
    // Example: with no paging record and requested_page 3, the reply says currentPage 3 and
    // hasNextPage false.
    j["currentPage"] = envelope.page_info ? envelope.page_info->current_page : requested_page;
    return j;
}

std::string devices_path(std::uint32_t page) {
    return fmt::format("api/v2.1/admin/devices/?page={}&per_page={}", page, kDevicesPerPage);
}

Result<DeviceEnvelope> get_devices_page(const ApiClient& client, std::uint32_t page) {
    PALVORIA_TRY(Reply reply, api_get(client, devices_path(page)));
    PALVORIA_TRY(std::string body, check_dashboard_reply(reply));
    return json_read::decode_success_body(body, read_device_envelope);
}

}  // namespace palvoria
