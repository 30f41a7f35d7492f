// dashboard_overview: the server's figures, its status rules and its
// decoding, against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "api/admin_sysinfo.h"
#include "harness.h"

namespace palvoria {
namespace {

using dashboard_test::Answer;
using dashboard_test::FakeReply;
using dashboard_test::FakeSeafile;
using dashboard_test::state_for;
using testing::kSysInfoPath;

// Registers `reply` for the sysinfo path, connects a new state to `f`, and runs the command with
// no arguments.
Answer overview(FakeSeafile& f, FakeReply reply) {
    f.on("GET", kSysInfoPath, std::move(reply));
    AppState state = state_for(&f);
    return RUN_CMD(state, dashboard_overview, Json::object());
}

// Only the thirteen interface members are written, in a fixed order, and `multi_tenancy_enabled`
// and `org_count` are dropped. 2^60 + 1 cannot be held exactly in a double, so an exact match
// shows integers are not routed through floating point. `dump(-1, ' ', false)` keeps non-ASCII
// text unescaped.
TEST(DashboardOverview, SendsOneAuthorisedGetAndWritesAllThirteenMembersInOrder) {
    FakeSeafile f;
    const Json body = Json::parse(R"({
        "users_count": 120, "active_users_count": 97, "repos_count": 300, "total_files_count": 45000,
        "groups_count": 12, "total_storage": 1152921504606846977, "total_devices_count": 40,
        "current_connected_devices_count": 7, "is_pro": true, "with_license": true,
        "license_expiration": "2027-01-31", "license_maxusers": 500, "license_to": "Példa Kft.",
        "multi_tenancy_enabled": false, "org_count": 0})");
    Answer a = overview(f, FakeReply::json(200, body));
    ASSERT_EQ(f.request_count(), 1u);
    const auto r = f.last_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/v2.1/admin/sysinfo/");
    EXPECT_EQ(r.header("Authorization"), "Token T");
    // 2^60 + 1 stays exact; unknown members are skipped.
    EXPECT_EQ(a.json().dump(-1, ' ', false),
              R"({"usersCount":120,"activeUsersCount":97,"reposCount":300,"totalFilesCount":45000,)"
              R"("groupsCount":12,"totalStorage":1152921504606846977,"totalDevicesCount":40,)"
              R"("currentConnectedDevicesCount":7,"isPro":true,"withLicense":true,)"
              R"("licenseExpiration":"2027-01-31","licenseMaxusers":500,"licenseTo":"Példa Kft."})");
}

// A missing count becomes null, a missing flag becomes false and a missing text becomes "". An
// explicit null count stays null and 0 stays 0, so "unknown" and "zero" remain distinct.
TEST(DashboardOverview, MissingMembersTakeTheirDefaultsAndNullDiffersFromZero) {
    FakeSeafile f;
    Answer empty = overview(f, FakeReply::json(200, Json::object()));
    EXPECT_EQ(empty.json().dump(),
              R"({"usersCount":null,"activeUsersCount":null,"reposCount":null,"totalFilesCount":null,)"
              R"("groupsCount":null,"totalStorage":null,"totalDevicesCount":null,)"
              R"("currentConnectedDevicesCount":null,"isPro":false,"withLicense":false,)"
              R"("licenseExpiration":"","licenseMaxusers":null,"licenseTo":""})");

    Answer nulls = overview(f, FakeReply::json(200, Json::parse(R"({"users_count":null,"repos_count":0})")));
    EXPECT_EQ(nulls.json()["usersCount"], nullptr);
    EXPECT_EQ(nulls.json()["reposCount"], 0);
}

// Each body must fail as `processingError` with a detail. Counts must be non-negative integers,
// and even 7.0 is refused. Flags and texts must not be null, though counts may be. A duplicated
// member, a top-level array, an empty body and HTML are refused too.
TEST(DashboardOverview, BodiesThatDoNotDecodeAreProcessingErrors) {
    const char* bodies[] = {
        R"({"users_count":-1})",
        R"({"users_count":1.5})",
        R"({"users_count":7.0})",
        R"({"total_storage":"100"})",
        R"({"groups_count":true})",
        R"({"is_pro":null})",
        R"({"with_license":"yes"})",
        R"({"license_to":null})",
        R"({"license_expiration":null})",
        R"({"users_count":1,"users_count":2})",
        R"([1,2])",
        "",
        "<html><body>Log in</body></html>",
        "   <!DOCTYPE html>",
    };
    for (const char* body : bodies) {
        FakeSeafile f;
        Answer a = overview(f, FakeReply::text(200, body, "application/json"));
        EXPECT_EQ(a.code(), "processingError") << body;
        EXPECT_TRUE(a.detail().has_value()) << body;
    }
}

// 401 becomes `invalidCredentials` with no detail. Any other non-2xx becomes `unexpectedResponse`
// with the detail "HTTP <status>: <body>". In the format string, `{{` and `}}` stand for literal
// braces.
TEST(DashboardOverview, StatusRules) {
    {
        FakeSeafile f;
        Answer a = overview(f, FakeReply::error_msg(401, "Invalid token"));
        EXPECT_EQ(a.code(), "invalidCredentials");
        EXPECT_EQ(a.detail(), std::nullopt);
    }
    for (int status : {403, 404, 500, 418}) {
        FakeSeafile f;
        Answer a = overview(f, FakeReply::text(status, R"({"detail":"no"})", "application/json"));
        EXPECT_EQ(a.code(), "unexpectedResponse") << status;
        EXPECT_EQ(a.detail(), fmt::format(R"(HTTP {}: {{"detail":"no"}})", status));
    }
    {
        // Any 2xx is a success here, not only 200 and 201.
        FakeSeafile f;
        Answer a = overview(f, FakeReply::json(203, Json{{"users_count", 4}}));
        EXPECT_EQ(a.json()["usersCount"], 4);
    }
    {
        FakeSeafile f;
        FakeReply cut = FakeReply::json(200, Json{{"users_count", 4}});
        // `cut_after = 3` ends the reply early, and the command must report a `network` error
        // rather than a decoding failure.
        cut.cut_after = 3;
        EXPECT_EQ(overview(f, cut).code(), "network");
    }
}

// The sysinfo reply is registered, so `request_count` staying 0 shows the missing session stops
// the call before any request.
TEST(DashboardOverview, WithoutASessionNothingIsSent) {
    FakeSeafile f;
    f.on("GET", kSysInfoPath, FakeReply::json(200, Json::object()));
    AppState state = state_for(nullptr);
    Answer a = RUN_CMD(state, dashboard_overview, Json::object());
    EXPECT_EQ(a.code(), "notConnectedToServer");
    EXPECT_EQ(f.request_count(), 0u);
}

}  // namespace
}  // namespace palvoria
