#pragma once
// Helpers for share and link tests on the fake Seafile server: share records
// as the server writes them, and a meter of requests in flight with a fixed
// latency per request (for the share map's concurrency limit and its
// benchmark).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/json.h"
#include "support/fake_seafile.h"

namespace palvoria::testing {

// {"user_email", "user_name", "permission", "is_admin"}
Json user_share_json(const std::string& email, const std::string& permission,
                     const std::string& name = "", bool is_admin = false);
// {"group_id", "group_name", "permission", "is_admin"}
Json group_share_json(std::int64_t id, const std::string& permission,
                      const std::string& name = "", bool is_admin = false);

// Counts the requests that a wrapped handler is answering at the same time.
// Each request is held for `latency` inside the handler, so the count is
// what the server sees: requests that arrived and are not yet answered.
class InFlightMeter {
public:
    Handler wrap(Handler inner, std::chrono::milliseconds latency);

    int max_in_flight() const { return state_->max.load(); }
    int in_flight() const { return state_->now.load(); }
    int total() const { return state_->total.load(); }

private:
    struct State {
        std::atomic<int> now{0};
        std::atomic<int> max{0};
        std::atomic<int> total{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace palvoria::testing
