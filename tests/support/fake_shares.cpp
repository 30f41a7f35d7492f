#include "support/fake_shares.h"

#include <thread>

namespace palvoria::testing {

Json user_share_json(const std::string& email, const std::string& permission,
                     const std::string& name, bool is_admin) {
    Json j = Json::object();
    j["user_email"] = email;
    j["user_name"] = name;
    j["permission"] = permission;
    j["is_admin"] = is_admin;
    return j;
}

Json group_share_json(std::int64_t id, const std::string& permission, const std::string& name,
                      bool is_admin) {
    Json j = Json::object();
    j["group_id"] = id;
    j["group_name"] = name;
    j["permission"] = permission;
    j["is_admin"] = is_admin;
    return j;
}

Handler InFlightMeter::wrap(Handler inner, std::chrono::milliseconds latency) {
    return [state = state_, inner = std::move(inner), latency](const RecordedRequest& r) {
        int now = ++state->now;
        ++state->total;
        int seen = state->max.load();
        while (now > seen && !state->max.compare_exchange_weak(seen, now)) {
        }
        if (latency.count() > 0) std::this_thread::sleep_for(latency);
        FakeReply reply = inner(r);
        --state->now;
        return reply;
    };
}

}  // namespace palvoria::testing
