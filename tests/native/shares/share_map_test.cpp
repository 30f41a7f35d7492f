// The server-wide share map: the library pass, at most six lookups in
// flight on kept-alive connections, progress, failures and row order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "commands/share_map.h"
#include "harness.h"
#include "support/recording_channel.h"

namespace palvoria::shares_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::FakeLibrary;
using testing::InFlightMeter;
using testing::ManualClock;
using testing::RecordingChannel;

// Routes are registered on the fake server without the leading slash, while the recorded request
// paths carry it.
const char* kLibraries = "api/v2.1/admin/libraries/";
const char* kShares = "api/v2.1/admin/shares/";

std::vector<FakeLibrary> numbered_libraries(std::size_t n) {
    std::vector<FakeLibrary> out;
    // Ids and names are zero-padded to four digits, so string order matches numeric order:
    // "id-0009" sorts before "id-0010".
    for (std::size_t i = 0; i < n; ++i) out.push_back({fmt::format("id-{:04}", i), fmt::format("Lib {:04}", i)});
    return out;
}

// Bundles what collect_share_map reports progress through. The channel records every event as
// text, and the reporter reads time from the manual clock, so throttling depends only on how a
// test advances it. clock is declared before progress, so it exists before the reporter that reads
// it.
struct MapRun {
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    ManualClock clock;
    ProgressReporter progress{channel, [this] { return clock.now(); }};
};

TEST(ShareMap, EmptyServerMessagesAndReply) {
    Harness h;
    // An empty library list is one page with no next page.
    h.server.on("GET", kLibraries, testing::library_pages({}));
    MapRun run;
    auto map = collect_share_map(h.client(), run.progress);
    ASSERT_TRUE(map.ok()) << error_debug(map.error());
    EXPECT_EQ(map.value().dump(), R"({"rows":[],"librariesScanned":0,"truncated":false,"failures":[]})");
    // The library phase has no known total, so its total is null and its advance counts pages
    // read. The shares phase total is two lookups per library, zero here, and it still closes with
    // an advance.
    EXPECT_THAT(run.channel->texts(),
                ElementsAre(R"({"event":"phase","data":{"key":"shareMap.libraries","total":null}})",
                            R"({"event":"advance","data":{"done":1}})",
                            R"({"event":"phase","data":{"key":"shareMap.shares","total":0}})",
                            R"({"event":"advance","data":{"done":0}})"));
    // With no libraries no share lookup is made, and the single page request asks for page 1 with
    // 100 per page.
    EXPECT_EQ(h.server.request_count(), 1u);
    EXPECT_EQ(h.server.last_request().target, "/api/v2.1/admin/libraries/?page=1&per_page=100");
}

TEST(ShareMap, StopsAtFiftyPagesAndSaysTruncated) {
    Harness h;
    // 5,100 libraries at 100 a page would need 51 pages; the map stops after page 50 with 5,000
    // scanned and reports the cut.
    h.server.on("GET", kLibraries, testing::library_pages(numbered_libraries(5100)));
    h.server.on("GET", kShares, raw_json(200, "[]"));
    MapRun run;
    auto map = collect_share_map(h.client(), run.progress);
    ASSERT_TRUE(map.ok()) << error_debug(map.error());
    EXPECT_EQ(map.value()["librariesScanned"], 5000);
    EXPECT_EQ(map.value()["truncated"], true);
    std::vector<std::string> pages;
    std::size_t lookups = 0;
    for (const auto& r : h.server.requests()) {
        if (r.path == "/api/v2.1/admin/libraries/") pages.push_back(*r.query_value("page"));
        if (r.path == "/api/v2.1/admin/shares/") ++lookups;
    }
    ASSERT_EQ(pages.size(), 50u);
    EXPECT_EQ(pages.front(), "1");
    EXPECT_EQ(pages.back(), "50");
    // Each scanned library gets two lookups, one for user shares and one for group shares: 5,000 ×
    // 2 = 10,000.
    EXPECT_EQ(lookups, 10000u);
    auto texts = run.channel->texts();
    ASSERT_GE(texts.size(), 2u);
    // The last two events are the shares phase with its total and the closing advance equal to
    // that total.
    EXPECT_EQ(texts[texts.size() - 2], R"({"event":"phase","data":{"key":"shareMap.shares","total":10000}})");
    EXPECT_EQ(texts.back(), R"({"event":"advance","data":{"done":10000}})");
}

TEST(ShareMap, PageFortyNineWithANextPageReadsPageFifty) {
    Harness h;
    // 4,950 libraries fill pages 1 to 49 and put 50 on page 50, which has no next page, so all are
    // read and truncated stays false.
    h.server.on("GET", kLibraries, testing::library_pages(numbered_libraries(4950)));
    h.server.on("GET", kShares, raw_json(200, "[]"));
    MapRun run;
    auto map = collect_share_map(h.client(), run.progress);
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(map.value()["librariesScanned"], 4950);
    EXPECT_EQ(map.value()["truncated"], false);
}

TEST(ShareMap, AtMostSixLookupsInFlightOnKeptAliveConnections) {
    Harness h;
    h.server.on("GET", kLibraries, testing::library_pages(numbered_libraries(12)));
    InFlightMeter meter;
    // The meter counts the lookups and the most it sees at once. Reaching exactly 6 shows the
    // workers fill the limit without exceeding it.
    h.server.on("GET", kShares, meter.wrap_until([](const RecordedRequest&) { return raw_json(200, "[]"); }, 6,
                                                 std::chrono::milliseconds(50), std::chrono::seconds(5)));
    MapRun run;
    auto map = collect_share_map(h.client(), run.progress);
    ASSERT_TRUE(map.ok());
    // 12 libraries with two lookups each.
    EXPECT_EQ(meter.total(), 24);
    EXPECT_EQ(meter.max_in_flight(), 6);
    // Each lookup worker keeps its connection: no new handshake per lookup.
    std::set<int> ports;
    // The library page request is counted too. At most six distinct client ports overall means the
    // lookups reuse connections rather than opening one each.
    for (const auto& r : h.server.requests()) ports.insert(r.remote_port);
    EXPECT_LE(ports.size(), 6u);
}

TEST(ShareMap, FailuresRowsAndTheirOrder) {
    Harness h;
    // The fields after the name are owner, owner name, owner contact email and an optional group
    // name; c-1 has an empty contact email.
    std::vector<FakeLibrary> libs = {
        {"b-1", "Beta", "o@x", "O", "oc@x", std::string("Team")},
        {"a-2", "Alpha", "p@x", "P", "pc@x", std::nullopt},
        {"a-1", "Alpha", "q@x", "Q", "qc@x", std::nullopt},
        {"c-1", "Gamma", "r@x", "R", "", std::nullopt},
    };
    h.server.on("GET", kLibraries, testing::library_pages(libs));
    h.server.on("GET", kShares, [](const RecordedRequest& r) {
        auto repo = r.query_value("repo_id").value_or("");
        bool user = r.query_value("share_type") == "user";
        // b-1's user list fails with 403 while its group list succeeds, so b-1 yields both rows
        // and a failure.
        if (repo == "b-1" && user) return FakeReply::error_msg(403, "Permission denied.");
        if (repo == "b-1") {
            return raw_json(200, R"([{"group_id":3,"group_name":"Three","permission":"r","is_admin":false},
                                     {"group_id":12,"group_name":"Twelve","permission":"rw","is_admin":false}])");
        }
        if (repo == "a-2" && user) {
            // Two entries share one email with different permissions, one with is_admin true. They
            // check that duplicates are kept and that is_admin replaces the permission word with
            // "admin".
            return raw_json(200, R"([{"user_email":"z@x","permission":"rw","is_admin":true},
                                     {"user_email":"Z@x","permission":"cloud-edit","is_admin":false},
                                     {"user_email":"z@x","permission":"r","is_admin":false}])");
        }
        if (repo == "a-2") return raw_json(200, R"([{"group_id":7,"permission":"rw","is_admin":false}])");
        if (repo == "a-1" && user) return raw_json(200, R"([{"user_email":"a@x","permission":"r","is_admin":false}])");
        // An entry lacking user_email is not understood, so c-1's whole user list fails. Its group
        // list is HTML and fails as not JSON, leaving Gamma with no rows.
        if (repo == "c-1" && user) return raw_json(200, R"([{"permission":"r","is_admin":false}])");
        if (repo == "c-1") return FakeReply::html(200);
        return raw_json(200, "[]");
    });
    MapRun run;
    auto map = collect_share_map(h.client(), run.progress);
    ASSERT_TRUE(map.ok());
    const Json& out = map.value();
    std::vector<std::string> rows;
    for (const auto& r : out["rows"]) {
        rows.push_back(r["repoId"].get<std::string>() + " " + r["target"].dump() + " " +
                       r["permission"].get<std::string>());
    }
    // Rows sort by library name, then id, then target key. So a-1 comes before a-2, and within a-2
    // the group comes before the users. "Z@x" precedes "z@x" by byte order, the two z@x rows keep
    // the server's order, and b-1's group "12" precedes "3", compared as text.
    EXPECT_THAT(rows, ElementsAre(R"(a-1 {"kind":"user","email":"a@x","name":""} r)",
                                  R"(a-2 {"kind":"group","id":7,"name":""} rw)",
                                  R"(a-2 {"kind":"user","email":"Z@x","name":""} cloud-edit)",
                                  R"(a-2 {"kind":"user","email":"z@x","name":""} admin)",
                                  R"(a-2 {"kind":"user","email":"z@x","name":""} r)",
                                  R"(b-1 {"kind":"group","id":12,"name":"Twelve"} rw)",
                                  R"(b-1 {"kind":"group","id":3,"name":"Three"} r)"));
    // Each row carries the library's owner fields and optional group name alongside the target.
    EXPECT_EQ(out["rows"][5].dump(),
              R"({"repoId":"b-1","repoName":"Beta","owner":"o@x","ownerName":"O","ownerContactEmail":"oc@x",)"
              R"("groupName":"Team","target":{"kind":"group","id":12,"name":"Twelve"},"permission":"rw"})");
    // a-1 was given no group name, so its rows hold null.
    EXPECT_EQ(out["rows"][0]["groupName"], nullptr);
    ASSERT_EQ(out["failures"].size(), 3u);
    // A failure keeps the library, the share type that failed and the mapped error with its code,
    // message and detail. A 403 on the shares endpoint maps to shareManagementNotPermitted.
    EXPECT_EQ(out["failures"][0].dump(),
              R"({"repoId":"b-1","repoName":"Beta","shareType":"user","error":{"code":"shareManagementNotPermitted",)"
              R"("message":"a megosztások kezeléséhez külön adminisztrátori jog kell","detail":null}})");
    EXPECT_EQ(out["failures"][1]["repoId"], "c-1");
    EXPECT_EQ(out["failures"][1]["shareType"], "user");
    EXPECT_EQ(out["failures"][1]["error"]["code"], "unknownServerData");
    // Failures sort by library, and within one library the user failure comes before the group
    // failure.
    EXPECT_EQ(out["failures"][2]["shareType"], "group");
    EXPECT_EQ(out["failures"][2]["error"]["code"], "responseNotJson");
    // A library whose lookups failed still counts as scanned.
    EXPECT_EQ(out["librariesScanned"], 4);
}

TEST(ShareMap, ALibraryPageFailureFailsTheWholeMap) {
    Harness h;
    // The first page says another page exists and the second page is refused, so the error ends
    // the whole collection instead of becoming one failure entry.
    h.server.on_sequence("GET", kLibraries,
                         {FakeReply::json(200, {{"repos", Json::array({testing::library_json({"x", "X"})})},
                                                {"page_info", {{"has_next_page", true}}}}),
                          FakeReply::error_msg(403, "no")});
    MapRun run;
    auto map = collect_share_map(h.client(), run.progress);
    ASSERT_FALSE(map.ok());
    EXPECT_EQ(map.error().kind(), ErrorKind::AdminRightsRevoked);
    // Only the opening phase event is sent; no advance is sent for the page read before the
    // failure.
    EXPECT_THAT(run.channel->texts(),
                ElementsAre(R"({"event":"phase","data":{"key":"shareMap.libraries","total":null}})"));
    // No share lookups start after the failed page.
    EXPECT_EQ(h.server.request_count(), 2u);
}

TEST(ShareMap, ProgressIsThrottledAndClosesWithTheTotal) {
    Harness h;
    // 30 libraries give 60 lookups.
    h.server.on("GET", kLibraries, testing::library_pages(numbered_libraries(30)));
    MapRun run;
    // Every lookup moves the clock by 30 ms: about every third count is sent.
    h.server.on("GET", kShares, [&run](const RecordedRequest&) {
        run.clock.advance(std::chrono::milliseconds(30));
        return raw_json(200, "[]");
    });
    auto map = collect_share_map(h.client(), run.progress);
    ASSERT_TRUE(map.ok());
    auto texts = run.channel->texts();
    ASSERT_GE(texts.size(), 6u);
    // texts[0] is the library phase and texts[1] its advance, so the shares phase is third.
    EXPECT_EQ(texts[2], R"({"event":"phase","data":{"key":"shareMap.shares","total":60}})");
    EXPECT_EQ(texts.back(), R"({"event":"advance","data":{"done":60}})");
    // The count leaves out both phase events, the library pass's advance and the closing shares
    // advance. What remains are the throttled updates sent while lookups run, bounded between 10
    // and 30 of the 60.
    std::size_t throttled = texts.size() - 4;  // two phases, two closing advances
    EXPECT_GE(throttled, 10u);
    EXPECT_LE(throttled, 30u);
}

TEST(ShareMapBuild, SortsByNameIdAndTargetKeyKeepingEqualRowsInOrder) {
    // Two libraries share the name "Same", so the tie is broken by id: "K" before "L".
    CheckedLibrary lib;
    lib.id = "L";
    lib.name = "Same";
    CheckedLibrary other;
    other.id = "K";
    other.name = "Same";
    // The outcomes are built directly, with no server. Each one names its library and share type,
    // then holds either the entries on success or the error on failure.
    std::vector<ShareLookupOutcome> outcomes(3);
    outcomes[0] = {&lib, ShareType::User,
                   std::vector<ShareEntry>{{ShareTarget::user("b@x"), parse_share_permission("r")},
                                           {ShareTarget::user("b@x"), parse_share_permission("rw")}},
                   std::nullopt};
    outcomes[1] = {&other, ShareType::Group, std::nullopt, AppError::Network("down")};
    outcomes[2] = {&other, ShareType::User, std::nullopt, AppError::LibraryNotFound()};
    Json out = build_share_map(outcomes, 2, false);
    // The two b@x rows have equal keys and keep their input order, r then rw.
    EXPECT_EQ(out["rows"][0]["permission"], "r");
    EXPECT_EQ(out["rows"][1]["permission"], "rw");
    // Within library K the user failure sorts before the group failure, although the group outcome
    // came first.
    EXPECT_EQ(out["failures"][0]["shareType"], "user");
    EXPECT_EQ(out["failures"][1]["shareType"], "group");
    // A network error maps to the code "network".
    EXPECT_EQ(out["failures"][1]["error"]["code"], "network");
}

}  // namespace
}  // namespace palvoria::shares_test
