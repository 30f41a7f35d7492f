// dashboard_devices: one page of devices, the paging record and the device
// reading rules, against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/admin_devices.h"
#include "harness.h"

namespace palvoria {
namespace {

using dashboard_test::Answer;
using dashboard_test::FakeReply;
using dashboard_test::FakeSeafile;
using dashboard_test::state_for;
using testing::device_list;
using testing::kDevicesPath;

// Registers the reply for the devices path, builds state that points at this fake server, and runs
// dashboard_devices with the page as its only argument; page defaults to 1.
Answer devices(FakeSeafile& f, FakeReply reply, std::uint32_t page = 1) {
    f.on("GET", kDevicesPath, std::move(reply));
    AppState state = state_for(&f);
    return RUN_CMD(state, dashboard_devices, Json{{"page", page}});
}

TEST(DashboardDevices, AsksForThePageAsGivenAndWritesDevicesInOrder) {
    FakeSeafile f;
    Json body = {{"devices", device_list(2)}, {"page_info", {{"has_next_page", true}, {"current_page", 2}}}};
    Answer a = devices(f, FakeReply::json(200, body), 2);
    ASSERT_EQ(f.request_count(), 1u);
    // The page goes into the query as given, with a fixed page size of 25, and the session token
    // is sent in the Authorization header with the Token scheme.
    EXPECT_EQ(f.last_request().target, "/api/v2.1/admin/devices/?page=2&per_page=25");
    EXPECT_EQ(f.last_request().header("Authorization"), "Token T");
    // The output uses camelCase names, keeps the server's device order, and takes hasNextPage and
    // currentPage from page_info.
    EXPECT_EQ(a.json().dump(),
              R"({"devices":[{"deviceName":"dev-1","platform":"linux","clientVersion":"9.0.4",)"
              R"("user":"user1@example.com","userName":"User 1","lastAccessed":"2026-12-15T08:30:00+00:00",)"
              R"("lastLoginIp":"10.0.0.1","isDesktopClient":true},)"
              R"({"deviceName":"dev-2","platform":"windows","clientVersion":"9.0.4",)"
              R"("user":"user2@example.com","userName":"User 2","lastAccessed":"2026-12-15T08:30:00+00:00",)"
              R"("lastLoginIp":"10.0.0.1","isDesktopClient":true}],"hasNextPage":true,"currentPage":2})");

    // Pages count from 1: page 0 is refused before anything is sent.
    FakeSeafile g;
    // Page 0 is rejected as invalidRequestData, and request_count shows nothing reached the
    // server.
    EXPECT_EQ(devices(g, FakeReply::json(200, Json::object()), 0).code(), "invalidRequestData");
    EXPECT_EQ(g.request_count(), 0u);
}

TEST(DashboardDevices, PagingRecordAndDefaults) {
    struct Case {
        const char* body;
        std::uint32_t page;
        const char* expected;
    };
    // A missing devices list becomes empty. A missing or null page_info gives hasNextPage false
    // and the requested page, while a present one wins, so page 7 asked gives 2. Unknown members
    // are ignored, and missing device strings become empty text and isDesktopClient false; a null
    // last_accessed stays null.
    const Case cases[] = {
        {"{}", 3, R"({"devices":[],"hasNextPage":false,"currentPage":3})"},
        {R"({"devices":[],"page_info":null})", 4, R"({"devices":[],"hasNextPage":false,"currentPage":4})"},
        {R"({"page_info":{"has_next_page":true,"current_page":2},"count":9})", 7,
         R"({"devices":[],"hasNextPage":true,"currentPage":2})"},
        {R"({"devices":[{"last_accessed":null,"user":"a@b","future":1}]})", 1,
         R"({"devices":[{"deviceName":"","platform":"","clientVersion":"","user":"a@b","userName":"",)"
         R"("lastAccessed":null,"lastLoginIp":"","isDesktopClient":false}],"hasNextPage":false,"currentPage":1})"},
    };
    for (const auto& c : cases) {
        FakeSeafile f;
        Answer a = devices(f, FakeReply::text(200, c.body, "application/json"), c.page);
        EXPECT_EQ(a.json().dump(), c.expected) << c.body;
    }
}

TEST(DashboardDevices, FailuresOfTheReply) {
    struct Case {
        FakeReply reply;
        const char* code;
    };
    // A null where a string or boolean is expected, a repeated member, devices as an object, or an
    // empty body gives unexpectedResponse. An HTML body gives responseNotJson. Only 401 maps to
    // invalidCredentials; 403 and 404 give unexpectedResponse.
    const Case cases[] = {
        {FakeReply::text(200, R"({"devices":[{"platform":null}]})", "application/json"), "unexpectedResponse"},
        {FakeReply::text(200, R"({"devices":[{"user_name":null}]})", "application/json"), "unexpectedResponse"},
        {FakeReply::text(200, R"({"devices":[{"is_desktop_client":null}]})", "application/json"),
         "unexpectedResponse"},
        {FakeReply::text(200, R"({"devices":[{"user":"a","user":"b"}]})", "application/json"),
         "unexpectedResponse"},
        {FakeReply::text(200, R"({"devices":{}})", "application/json"), "unexpectedResponse"},
        {FakeReply::text(200, "", "application/json"), "unexpectedResponse"},
        {FakeReply::html(200), "responseNotJson"},
        {FakeReply::error_msg(401, "Invalid token"), "invalidCredentials"},
        {FakeReply::error_msg(403, "Permission denied."), "unexpectedResponse"},
        {FakeReply::error_msg(404, "Not found."), "unexpectedResponse"},
    };
    for (const auto& c : cases) {
        FakeSeafile f;
        Answer a = devices(f, c.reply);
        EXPECT_EQ(a.code(), c.code) << c.reply.status << " " << c.reply.body;
    }
    FakeSeafile f;
    Answer forbidden = devices(f, FakeReply::error_msg(403, "Permission denied."));
    // The detail of an HTTP failure holds the status and the raw reply body.
    EXPECT_EQ(forbidden.detail(), R"(HTTP 403: {"error_msg":"Permission denied."})");
}

// Without a session the command fails as notConnectedToServer, and a fractional, negative or
// missing page is an argument error; request_count shows no case reached the fake server.
TEST(DashboardDevices, WithoutASessionOrWithABadPageNothingIsSent) {
    FakeSeafile f;
    f.on("GET", kDevicesPath, FakeReply::json(200, Json::object()));
    AppState none = state_for(nullptr);
    EXPECT_EQ(RUN_CMD(none, dashboard_devices, Json{{"page", 1}}).code(), "notConnectedToServer");
    AppState state = state_for(&f);
    EXPECT_TRUE(RUN_CMD(state, dashboard_devices, Json{{"page", 1.5}}).args_error);
    EXPECT_TRUE(RUN_CMD(state, dashboard_devices, Json{{"page", -1}}).args_error);
    EXPECT_TRUE(RUN_CMD(state, dashboard_devices, Json::object()).args_error);
    EXPECT_EQ(f.request_count(), 0u);
}

}  // namespace
}  // namespace palvoria
