// Reply memory benchmark, run by hand (not part of ctest):
//
//   build/reply_memory_bench [loads=5] [libraries=5000] [shares=4]
//
// Loads the share map (libraries x shares rows, from the native fake
// server) through the whole command task, the reply script built as the
// shell builds it, `loads` times in one process, and prints the resident
// memory before the first load and after each, with the ratio; then the
// same for 200 list_users calls of 1,000 users.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <glib.h>

#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "shell/bridge.h"
#include "page_target.h"
#include "support/fake_seafile.h"
#include "support/fake_shares.h"

using namespace palvoria;
using namespace palvoria::testing;

namespace {

// Reads the second field of /proc/self/statm, the resident size in pages, and scales it by the
// page size to MiB; the first field is read only to skip it. If the file cannot be read, both stay
// 0.
double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Accepts and drops every progress event, so nothing is kept from them between runs.
class DiscardChannel : public ChannelSink {
public:
    bool send(const Json&) override { return true; }
};

// Runs one command through run_command_task with a PageTarget reply and returns the byte size
// PageTarget recorded for the envelope, or 0 if it never wrote one.
std::size_t run(AppState& state, CommandId id, Json args) {
    std::size_t size = 0;
    CommandCall call;
    call.name = std::string(command_name(id));
    call.args = std::move(args);
    call.reply = ReplyHandle(std::make_unique<bench::PageTarget>(&size), call.name);
    // Every channel id the command asks for gets a fresh DiscardChannel.
    call.channels = [](std::uint32_t) { return std::make_shared<DiscardChannel>(); };
    run_command_task(id, std::move(call), state);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments are positional and unchecked: atoi and strtoul give 0 for non-numeric text. A bad
    // loads value skips the load loop, and the final ratio then stays 1.00 because last equals
    // before.
    const int loads = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::size_t library_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5000;
    const int shares = argc > 3 ? std::atoi(argv[3]) : 4;

    std::vector<FakeLibrary> libs;
    // Library i gets an id of hex groups built from i and one of 300 owners picked by i % 300, so
    // owners repeat across libraries.
    for (std::size_t i = 0; i < library_count; ++i)
        libs.push_back({fmt::format("{:08x}-0000-4000-8000-{:012x}", i, i), fmt::format("Könyvtár {:05}", i),
                        fmt::format("owner{:04}@example.org", i % 300), fmt::format("Tulajdonos {:04}", i % 300),
                        fmt::format("owner{:04}@example.org", i % 300)});
    Json share_list = Json::array();
    for (int s = 0; s < shares; ++s)
        share_list.push_back(user_share_json(fmt::format("user{:02}@example.org", s), "rw", "Felhasználó"));
    const std::string user_shares = share_list.dump();

    FakeSeafile server;
    server.on("GET", "api/v2.1/admin/libraries/", library_pages(libs));
    // Every non-group shares query gets the same user_shares list, so each library shows `shares`
    // user shares; group queries get an empty array.
    server.on("GET", "api/v2.1/admin/shares/", [&](const RecordedRequest& r) {
        const bool group = r.query.find("share_type=group") != std::string::npos;
        return FakeReply::text(200, group ? "[]" : user_shares, "application/json");
    });
    Json users = Json::array();
    for (std::size_t i = 0; i < 1000; ++i)
        users.push_back({{"email", fmt::format("user{:05}@example.org", i)},
                         {"name", fmt::format("Felhasználó Ödön {:05}", i)},
                         {"contact_email", fmt::format("user{:05}@mail.example.org", i)},
                         {"is_staff", false},
                         {"is_active", true},
                         {"quota_usage", 123456789},
                         {"quota_total", -2},
                         {"create_time", "2024-01-02T03:04:05+00:00"},
                         {"last_login", "2024-05-06T07:08:09+00:00"}});
    // The same single page of all 1,000 users answers any users query, whatever page and perPage
    // ask for.
    server.on("GET", "api/v2.1/admin/users/",
              FakeReply::text(200, Json{{"data", users}, {"total_count", 1000}}.dump(), "application/json"));

    auto client = server.make_client("T");
    if (!client.ok()) return 1;
    AppState state;
    state.server_session = std::make_shared<SessionSlot<ServerSession>>();
    state.server_session->value = ServerSession{client.value(), {}, {11, 0, 3}, Edition::Ce, Uuid::random_v4()};

    // One small call first, so that the connection and the pools exist.
    run(state, CommandId::list_users, Json{{"page", 1}, {"perPage", 25}});
    // Clears the warm-up's requests from the fake's log so they do not weigh on the baseline
    // reading.
    server.clear_requests();
    const double before = resident_mb();
    std::printf("share map %zu libraries x %d shares: RSS before %.1f MB\n", library_count, shares, before);
    double last = before;
    for (int i = 0; i < loads; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The onProgress value names channel 1, which the channels factory turns into a
        // DiscardChannel.
        const std::size_t size = run(state, CommandId::list_share_map, Json{{"onProgress", "__CHANNEL__:1"}});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        server.clear_requests();  // the fake's own log of requests is no part of the program
        last = resident_mb();
        std::printf("  load %d: script %zu B, %.0f ms, RSS %.1f MB\n", i + 1, size, ms, last);
    }
    // last holds the reading after the final load, so this ratio compares the end state with the
    // baseline, not the peak.
    std::printf("share map RSS after %d loads / before: %.2f\n", loads, last / before);

    const double users_before = resident_mb();
    // The same measurement for list_users, starting from whatever memory the share map loads left
    // behind.
    for (int i = 0; i < 200; ++i) run(state, CommandId::list_users, Json{{"page", 1}, {"perPage", 1000}});
    server.clear_requests();
    std::printf("list_users 1000 x 200: RSS %.1f MB -> %.1f MB (%.2f)\n", users_before, resident_mb(),
                resident_mb() / users_before);
    return 0;
}
