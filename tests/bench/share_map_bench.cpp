// Share map benchmark, run by hand (not part of ctest):
//
//   build/share_map_bench [libraries=2000] [latency_ms=20]
//
// Serves `libraries` libraries from the native fake server, every request
// held for `latency_ms`, runs the share map and prints the elapsed time next
// to its lower bound: ceil(lookups / 6) x latency for the lookups plus one
// latency per library page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include <fmt/format.h>

#include "commands/share_map.h"
#include "support/fake_seafile.h"
#include "support/fake_shares.h"
#include "support/recording_channel.h"

using namespace palvoria;
using namespace palvoria::testing;

int main(int argc, char** argv) {
    // strtoul reads text that is not a number as 0, so a bad first argument runs the map over no
    // libraries instead of stopping.
    std::size_t libraries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    auto latency = std::chrono::milliseconds(argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20);

    std::vector<FakeLibrary> libs;
    // Six-digit zero padding makes ids and names sort as strings in index order, for example
    // "id-000007" before "id-000010".
    for (std::size_t i = 0; i < libraries; ++i) libs.push_back({fmt::format("id-{:06}", i), fmt::format("Lib {:06}", i)});
    FakeSeafile server;
    InFlightMeter pages;
    InFlightMeter lookups;
    // The pages meter counts every library-page request and holds each reply for the latency, so
    // each page costs one full latency in the bound.
    server.on("GET", "api/v2.1/admin/libraries/", pages.wrap(library_pages(libs), latency));
    std::string one_share = R"([{"user_email":"a@example.org","user_name":"A","permission":"rw","is_admin":false}])";
    // Every lookup gets the same one-share reply after the latency; the lookups meter counts these
    // calls and records how many overlapped at once.
    server.on("GET", "api/v2.1/admin/shares/", lookups.wrap([&](const RecordedRequest&) {
        return FakeReply::text(200, one_share, "application/json");
    }, latency));
    auto client = server.make_client("T");
    if (!client.ok()) {
        std::fprintf(stderr, "no client\n");
        return 1;
    }
    auto channel = std::make_shared<RecordingChannel>();
    ProgressReporter progress(channel);

    // Only collect_share_map is timed; building the fake server and the client stays outside the
    // measurement.
    auto start = std::chrono::steady_clock::now();
    auto map = collect_share_map(client.value(), progress);
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!map.ok()) {
        std::fprintf(stderr, "share map failed: %s\n", error_debug(map.error()).c_str());
        return 1;
    }
    std::size_t page_count = static_cast<std::size_t>(pages.total());
    std::size_t lookup_count = static_cast<std::size_t>(lookups.total());
    double lat = std::chrono::duration<double>(latency).count();
    // (n + k − 1) / k is the integer ceiling of the lookup rounds. With 2000 lookups, 6 in flight
    // and 20 ms: (2000 + 5) / 6 = 334 rounds, 6.68 s, plus 20 ms for each page.
    double bound = static_cast<double>((lookup_count + kShareMapLookupsInFlight - 1) / kShareMapLookupsInFlight) * lat +
                   static_cast<double>(page_count) * lat;
    // Each distinct remote port among the recorded requests counts as one connection the client
    // opened.
    std::set<int> ports;
    for (const auto& r : server.requests()) ports.insert(r.remote_port);
    std::printf("libraries %zu, pages %zu, lookups %zu, latency %.0f ms, max in flight %d, connections %zu\n",
                libraries, page_count, lookup_count, lat * 1000, lookups.max_in_flight(), ports.size());
    std::printf("rows %zu, progress messages %zu\n", map.value()["rows"].size(), channel->texts().size());
    // A ratio near 1 means the lookups overlapped as fully as the in-flight limit allows.
    std::printf("elapsed %.3f s, lower bound %.3f s, ratio %.3f\n", elapsed, bound, elapsed / bound);
    return 0;
}
