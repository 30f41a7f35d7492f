// plan_onboarding against the fake server.
#include <gtest/gtest.h>

#include "harness.h"

namespace palvoria::bulk_test {
namespace {

// Each test gets a fresh Harness. SetUp seeds the fake model with two groups. Group 1 grants three
// libraries, one with the permission "cloud-edit" and one with an empty permission. Group 2 grants
// none.
struct Onboarding : ::testing::Test {
    Harness h;

    void SetUp() override {
        h.model->groups.push_back({1, "One", {}, {{"Docs", "rw"}, {"Odd", "cloud-edit"}, {"Blank", ""}}});
        h.model->groups.push_back({2, "Two", {}, {}});
    }
    CallResult plan(const Json& groups, const char* email = " new@example.org ") {
        return h.call(cmd_plan_onboarding, {{"email", email}, {"targetLabel", " New "}, {"groups", groups}},
                      "plan_onboarding");
    }
};

// Five picks give five addToGroup steps and five previews, in pick order. The second pick of group
// 1 is neither merged nor dropped. It is written in the array form [id, name], so its name "One
// again" is carried into both its step and its preview.
TEST_F(Onboarding, OneStepAndOnePreviewPerPickWithFailedReadsMarked) {
    // Groups 5 and 6 do not exist; group 2 grants nothing; group 1 is picked twice.
    auto r = plan(Json::array({{{"groupId", 5}, {"groupName", "Five"}},
                               {{"groupId", 1}, {"groupName", "One"}},
                               {{"groupId", 6}, {"groupName", "Six"}},
                               {{"groupId", 2}, {"groupName", "Two"}},
                               Json::array({1, "One again"})}));
    // Asserting first keeps dump() from being called on an empty value.
    ASSERT_TRUE(r.value) << r.describe();
    // Missing groups 5 and 6 get failed:true with empty libraries. Their two failed reads add the
    // warning only once. Group 2 gets failed:false with an empty list, so a group granting nothing
    // is told apart from a failed read. Permissions pass through as given text, including unusual
    // and empty ones.
    EXPECT_EQ(r.value->dump(),
              R"({"kind":"onboarding","targetEmail":"new@example.org","targetLabel":" New ","steps":[)"
              R"({"kind":"addToGroup","groupId":5,"groupName":"Five"},)"
              R"({"kind":"addToGroup","groupId":1,"groupName":"One"},)"
              R"({"kind":"addToGroup","groupId":6,"groupName":"Six"},)"
              R"({"kind":"addToGroup","groupId":2,"groupName":"Two"},)"
              R"({"kind":"addToGroup","groupId":1,"groupName":"One again"}],)"
              R"("warnings":["bulk.warnGroupPreviewFailed"],"groupLibraries":[)"
              R"({"groupId":5,"groupName":"Five","libraries":[],"failed":true},)"
              R"({"groupId":1,"groupName":"One","libraries":[{"name":"Docs","permission":"rw"},)"
              R"({"name":"Odd","permission":"cloud-edit"},{"name":"Blank","permission":""}],"failed":false},)"
              R"({"groupId":6,"groupName":"Six","libraries":[],"failed":true},)"
              R"({"groupId":2,"groupName":"Two","libraries":[],"failed":false},)"
              R"({"groupId":1,"groupName":"One again","libraries":[{"name":"Docs","permission":"rw"},)"
              R"({"name":"Odd","permission":"cloud-edit"},{"name":"Blank","permission":""}],"failed":false}],)"
              R"("ownedLibraries":[]})");
    // There is one library read per pick, in pick order, and group 1 is read twice, so previews
    // are not reused between picks.
    std::vector<std::string> paths;
    for (const auto& q : h.fake.requests()) paths.push_back(q.method + " " + q.target);
    EXPECT_EQ(paths, (std::vector<std::string>{"GET /api/v2.1/admin/groups/5/libraries/",
                                               "GET /api/v2.1/admin/groups/1/libraries/",
                                               "GET /api/v2.1/admin/groups/6/libraries/",
                                               "GET /api/v2.1/admin/groups/2/libraries/",
                                               "GET /api/v2.1/admin/groups/1/libraries/"}));
    // The plan goes back to the executor unchanged.
    EXPECT_TRUE(bulk::parse_bulk_plan(r.value->dump()).ok());
}

// An empty pick list still yields a plan with all members present, and the server is never
// contacted.
TEST_F(Onboarding, NoPicksIsAnEmptyPlanWithoutRequests) {
    auto r = plan(Json::array());
    ASSERT_TRUE(r.value) << r.describe();
    EXPECT_EQ(r.value->dump(),
              R"({"kind":"onboarding","targetEmail":"new@example.org","targetLabel":" New ","steps":[],)"
              R"("warnings":[],"groupLibraries":[],"ownedLibraries":[]})");
    EXPECT_EQ(h.fake.request_count(), 0u);
}

// Argument checks come before any request. An email that is blank after trimming gives
// emptyUsername. A pick without a name, an id given as 1.0 or "1", null, or a bare string each
// give the reader's args error naming `groups`.
TEST_F(Onboarding, RefusalsComeBeforeAnyRequest) {
    EXPECT_EQ(plan(Json::array({{{"groupId", 1}, {"groupName", "One"}}}), "  ").code(), "emptyUsername");
    for (const Json& groups : {Json::array({{{"groupId", 1}}}), Json::array({{{"groupId", 1.0}, {"groupName", "A"}}}),
                               Json::array({{{"groupId", "1"}, {"groupName", "A"}}}), Json(nullptr), Json("1")}) {
        SCOPED_TRACE(groups.dump());
        auto r = plan(groups);
        ASSERT_TRUE(r.args_error) << r.describe();
        EXPECT_TRUE(r.args_error->starts_with("invalid args `groups` for command `plan_onboarding`"));
    }
    // None of the refused calls reached the fake server.
    EXPECT_EQ(h.fake.request_count(), 0u);
    // Once disconnected, even an empty and otherwise valid pick list is refused with
    // notConnectedToServer.
    h.disconnect();
    EXPECT_EQ(plan(Json::array()).code(), "notConnectedToServer");
}

}  // namespace
}  // namespace palvoria::bulk_test
