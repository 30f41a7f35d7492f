/*
 * Builds share and library records shaped as the server lists them, a paging handler over a fixed
 * list of libraries, and InFlightMeter wrappers that count how many calls run at once. The
 * wrappers capture the meter's State by shared_ptr, so every handler made by one meter feeds the
 * same counters, and those counters outlive the meter itself.
 */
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

Json library_json(const FakeLibrary& library) {
    Json j = Json::object();
    j["id"] = library.id;
    j["name"] = library.name;
    j["owner"] = library.owner;
    j["owner_name"] = library.owner_name;
    j["owner_email"] = library.owner;
    j["owner_contact_email"] = library.owner_contact_email;
    // Size, file count, encryption, status and modification time are fixed; only the FakeLibrary
    // fields vary.
    j["size"] = 1024;
    j["file_count"] = 3;
    j["encrypted"] = false;
    j["status"] = "normal";
    j["last_modified"] = "2024-06-01T12:00:00+00:00";
    if (library.group_name) j["group_name"] = *library.group_name;
    return j;
}

Handler library_pages(std::vector<FakeLibrary> libraries) {
    return [libraries = std::move(libraries)](const RecordedRequest& r) {
        // A missing page or per_page defaults to 1 or 100; a non-numeric value throws from
        // std::stoul.
        std::size_t page = std::stoul(r.query_value("page").value_or("1"));
        std::size_t per_page = std::stoul(r.query_value("per_page").value_or("100"));
        Json repos = Json::array();
        // Pages start at 1. With five libraries and per_page 2, page 2 gives first 2, serves
        // indices 2 and 3, and sets has_next_page true because 4 < 5; page 3 serves index 4 and
        // sets it false because 6 < 5 fails.
        std::size_t first = (page - 1) * per_page;
        for (std::size_t i = first; i < libraries.size() && i < first + per_page; ++i) {
            repos.push_back(library_json(libraries[i]));
        }
        Json body = Json::object();
        body["repos"] = std::move(repos);
        body["page_info"] = {{"has_next_page", first + per_page < libraries.size()},
                             {"current_page", page}};
        return FakeReply::json(200, body);
    };
}

Handler InFlightMeter::wrap(Handler inner, std::chrono::milliseconds latency) {
    return [state = state_, inner = std::move(inner), latency](const RecordedRequest& r) {
        int now = ++state->now;
        ++state->total;
        int seen = state->max.load();
        // Raises max to now only when now is larger. A failed compare_exchange_weak reloads seen,
        // so the loop ends if a racing thread has already stored a higher value.
        while (now > seen && !state->max.compare_exchange_weak(seen, now)) {
        }
        if (latency.count() > 0) std::this_thread::sleep_for(latency);
        FakeReply reply = inner(r);
        // Decremented only after the inner handler returns, so the count covers both the latency
        // sleep and the inner call.
        --state->now;
        return reply;
    };
}

Handler InFlightMeter::wrap_until(Handler inner, int wanted, std::chrono::milliseconds latency,
                                  std::chrono::milliseconds timeout) {
    return [state = state_, inner = std::move(inner), wanted, latency, timeout](const RecordedRequest& r) {
        int now = ++state->now;
        ++state->total;
        int seen = state->max.load();
        while (now > seen && !state->max.compare_exchange_weak(seen, now)) {
        }
        auto until = std::chrono::steady_clock::now() + timeout;
        // Polls max rather than now, every 2 ms. Once any moment has reached wanted, later
        // requests pass straight through; if it never does, each request waits out its own
        // timeout.
        while (state->max.load() < wanted && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (latency.count() > 0) std::this_thread::sleep_for(latency);
        FakeReply reply = inner(r);
        --state->now;
        return reply;
    };
}

}  // namespace palvoria::testing
