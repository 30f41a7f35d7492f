#pragma once
// Helpers for share and link tests on the fake Seafile server: share records
// as the server writes them, and a meter of requests in flight with a fixed
// latency per request (for the share map's concurrency limit and its
// benchmark).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/fake_seafile.h"

namespace palvoria::testing {

// {"user_email", "user_name", "permission", "is_admin"}
Json user_share_json(const std::string& email, const std::string& permission,
                     const std::string& name = "", bool is_admin = false);
// {"group_id", "group_name", "permission", "is_admin"}
Json group_share_json(std::int64_t id, const std::string& permission,
                      const std::string& name = "", bool is_admin = false);

// A library as the server lists it ("status" "normal"; "group_name" only
// when given).
struct FakeLibrary {
    std::string id;
    std::string name;
    std::string owner = "owner@example.org";
    std::string owner_name = "Owner";
    std::string owner_contact_email = "contact@example.org";
    std::optional<std::string> group_name = std::nullopt;
};
Json library_json(const FakeLibrary& library);
// Serves "api/v2.1/admin/libraries/?page=P&per_page=N" from `libraries`
// with page_info (a next page while more libraries remain).
Handler library_pages(std::vector<FakeLibrary> libraries);

// Counts the requests that a wrapped handler is answering at the same time.
// Each request is held for `latency` inside the handler, so the count is
// what the server sees: requests that arrived and are not yet answered.
class InFlightMeter {
public:
    Handler wrap(Handler inner, std::chrono::milliseconds latency);
    // As wrap, but the first requests are held until `wanted` of them are in
    // flight together (or `timeout` has passed), so a client that may run
    // `wanted` requests at once reaches that number however slow the machine.
    Handler wrap_until(Handler inner, int wanted, std::chrono::milliseconds latency,
                       std::chrono::milliseconds timeout);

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
