// plan_offboarding against the fake server, and its plan carried out.
#include <gtest/gtest.h>

#include "harness.h"

namespace palvoria::bulk_test {
namespace {

struct Offboarding : ::testing::Test {
    Harness h;

    // The leaver is in two groups (owner of Founders), receives two shares, owns two libraries and
    // created two links by exact address; the other groups, shares, libraries and links belong to
    // someone else.
    void SetUp() override {
        auto& m = *h.model;
        m.active[kLeaver] = true;
        m.active["heir@example.org"] = true;
        m.active["other@example.org"] = true;
        m.groups.push_back({7, "Staff", {{kLeaver, "Member"}, {"other@example.org", "Owner"}}, {}});
        m.groups.push_back({8, "Founders", {{kLeaver, "Owner"}}, {}});
        m.groups.push_back({9, "Unrelated", {{"other@example.org", "Member"}}, {}});
        m.shares = {{"r-1", "Budget", kLeaver}, {"r-2", "Plans", kLeaver}, {"r-3", "Theirs", "other@example.org"}};
        m.libraries = {{"lib-1", "Photos", kLeaver}, {"lib-2", "Mail", kLeaver}, {"lib-3", "Else", "other@example.org"}};
        // s-2 differs from kLeaver only in case and u-2 only by a leading space; the plan below
        // revokes neither.
        m.links = {{"share", "s-1", "report.pdf", kLeaver},
                   {"share", "s-2", "case.txt", "Leaver@example.org"},
                   {"share", "s-3", "theirs", "other@example.org"},
                   {"upload", "u-1", "/inbox", kLeaver},
                   {"upload", "u-2", "/spaced", " leaver@example.org"}};
    }
    // A discarded Json means the key is left out; the default email carries spaces on both sides,
    // and the plan shows it trimmed.
    CallResult plan(const Json& new_owner, const char* email = " leaver@example.org ", Json reshare = true) {
        Json args = {{"email", email}, {"targetLabel", "Leaving User"}};
        if (!reshare.is_discarded()) args["reshare"] = reshare;
        if (!new_owner.is_discarded()) args["newOwner"] = new_owner;
        return h.call(cmd_plan_offboarding, args, "plan_offboarding");
    }
    std::vector<std::string> targets() {
        std::vector<std::string> out;
        // Each request as method plus target, to check which reads were made and in what order.
        for (const auto& r : h.fake.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
};

TEST_F(Offboarding, ThePlanListsEverythingInOrderAndItsRunCarriesItOut) {
    auto r = plan("heir@example.org");
    ASSERT_TRUE(r.value) << r.describe();
    // Steps come as group removals, share revocations, library transfers, link revocations and
    // deactivate last; owning Founders adds bulk.warnGroupOwner, and ownedLibraries lists the
    // libraries even though they are transferred.
    EXPECT_EQ(r.value->dump(),
              R"({"kind":"offboarding","targetEmail":"leaver@example.org","targetLabel":"Leaving User","steps":[)"
              R"({"kind":"removeFromGroup","groupId":7,"groupName":"Staff"},)"
              R"({"kind":"removeFromGroup","groupId":8,"groupName":"Founders"},)"
              R"({"kind":"revokeShare","repoId":"r-1","repoName":"Budget"},)"
              R"({"kind":"revokeShare","repoId":"r-2","repoName":"Plans"},)"
              R"({"kind":"transferLibrary","repoId":"lib-1","repoName":"Photos","newOwner":"heir@example.org","reshare":true},)"
              R"({"kind":"transferLibrary","repoId":"lib-2","repoName":"Mail","newOwner":"heir@example.org","reshare":true},)"
              R"({"kind":"revokeLink","linkKind":"share","token":"s-1","name":"report.pdf"},)"
              R"({"kind":"revokeLink","linkKind":"upload","token":"u-1","name":"/inbox"},)"
              R"({"kind":"deactivate"}],)"
              R"("warnings":["bulk.warnGroupOwner"],"groupLibraries":[],)"
              R"("ownedLibraries":[{"repoId":"lib-1","name":"Photos"},{"repoId":"lib-2","name":"Mail"}]})");
    // Planning only reads: the user lookup first, then groups, received shares, owned libraries,
    // and one 100-item page each of share and upload links.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             "GET /api/v2.1/admin/users/leaver%40example.org/",
                             "GET /api/v2.1/admin/users/leaver%40example.org/groups/",
                             "GET /api/v2.1/admin/users/leaver%40example.org/beshared-repos/",
                             "GET /api/v2.1/admin/libraries/?owner=leaver%40example.org",
                             "GET /api/v2.1/admin/share-links/?page=1&per_page=100",
                             "GET /api/v2.1/admin/upload-links/?page=1&per_page=100",
                         }));

    // Carried out, with one share already gone on the server.
    h.fake.clear_requests();
    {
        std::lock_guard lock(h.model->mutex);
        // Dropping r-2 from the model makes its revokeShare step fail with shareNotFound while
        // later steps still run.
        h.model->shares.erase(h.model->shares.begin() + 1);
    }
    auto run = h.execute(*r.value);
    ASSERT_TRUE(run.value) << run.describe();
    const std::int64_t id = (*run.value)["runId"].get<std::int64_t>();
    EXPECT_EQ((*run.value)["status"], "completedWithFailures");
    EXPECT_EQ((*run.value)["steps"][3]["error"]["code"], "shareNotFound");
    EXPECT_EQ(h.step_statuses(id), "done,done,done,failed,done,done,done,done,done");
    EXPECT_EQ(h.scalar("SELECT status FROM bulk_runs WHERE id = ?1", {id}), "completedWithFailures");
    const auto sent = h.fake.requests();
    // Exactly one request per step of the nine-step plan.
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[2].method + " " + sent[2].target, "DELETE /api/v2.1/admin/shares/");
    // A share is revoked with a form body naming the repo, the root path, the user share type and
    // the leaver.
    EXPECT_EQ(sent[2].body, "repo_id=r-1&path=%2F&share_type=user&share_to=leaver%40example.org");
    EXPECT_EQ(sent[4].body, "owner=heir%40example.org&reshare=true");
    EXPECT_EQ(sent[6].method + " " + sent[6].target, "DELETE /api/v2.1/admin/share-links/s-1/");
    EXPECT_EQ(sent[7].method + " " + sent[7].target, "DELETE /api/v2.1/admin/upload-links/u-1/");
    EXPECT_EQ(sent[8].method + " " + sent[8].target, "PUT /api/v2.1/admin/users/leaver%40example.org/");

    std::lock_guard lock(h.model->mutex);
    const auto& m = *h.model;
    // After the run the leaver is in no group, only the other user's share remains, both owned
    // libraries belong to the heir, and only links not matched exactly to the leaver survive.
    for (const auto& g : m.groups) EXPECT_FALSE(g.members.contains(kLeaver)) << g.name;
    ASSERT_EQ(m.shares.size(), 1u);
    EXPECT_EQ(m.shares[0].repo_id, "r-3");
    EXPECT_EQ(m.library("lib-1")->owner, "heir@example.org");
    EXPECT_EQ(m.library("lib-2")->owner, "heir@example.org");
    EXPECT_EQ(m.library("lib-3")->owner, "other@example.org");
    std::vector<std::string> tokens;
    for (const auto& l : m.links) tokens.push_back(l.token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"s-2", "s-3", "u-2"}));
    EXPECT_FALSE(m.active.at(kLeaver));
}

TEST_F(Offboarding, WithoutANewOwnerTheLibrariesAreListedButNotTransferred) {
    // A null newOwner and an absent one behave alike: libraries are listed, no transfer step is
    // planned, deactivate still comes last.
    for (const Json& none : {Json(nullptr), Json(Json::value_t::discarded)}) {
        h.fake.clear_requests();
        auto r = plan(none, "leaver@example.org", false);
        ASSERT_TRUE(r.value) << r.describe();
        EXPECT_EQ((*r.value)["ownedLibraries"].size(), 2u);
        for (const auto& s : (*r.value)["steps"]) EXPECT_NE(s["kind"], "transferLibrary");
        EXPECT_EQ((*r.value)["steps"].back().dump(), R"({"kind":"deactivate"})");
    }
}

TEST_F(Offboarding, EachFailedReadAddsItsOwnWarning) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, FakeReply>> routes;
        std::vector<std::string> warnings;
        std::size_t steps;
    };
    // In "all fail" a 500, an HTML body, a 403 and a share-link reply without its list each count
    // as a failed read, leaving only deactivate.
    const Case cases[] = {
        {"all fail",
         {{"api/v2.1/admin/users/leaver%40example.org/groups/", FakeReply::status_only(500)},
          {"api/v2.1/admin/users/leaver%40example.org/beshared-repos/", FakeReply::html(200)},
          {"api/v2.1/admin/libraries/", FakeReply::error_msg(403, "Permission denied.")},
          {"api/v2.1/admin/share-links/", FakeReply::text(200, "{\"count\":1}")}},
         {"bulk.warnGroupsFailed", "bulk.warnSharesFailed", "bulk.warnOwnedFailed", "bulk.warnLinksFailed"},
         1},
        {"an unknown role word",
         {{"api/v2.1/admin/users/leaver%40example.org/groups/",
           FakeReply::json(200, {{"group_list", {{{"id", 1}, {"name", "G"}, {"owner_email", "o@x"}, {"role", "owner"}}}}})}},
         {"bulk.warnGroupsFailed"},
         7},
        {"upload links fail after share links were read",
         {{"api/v2.1/admin/upload-links/", FakeReply::status_only(502)}},
         {"bulk.warnGroupOwner", "bulk.warnLinksFailed"},
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own harness and fake, so routes set for one case are absent from the
        // next.
        Harness fresh;
        fresh.model->active = h.model->active;
        fresh.model->groups = h.model->groups;
        fresh.model->shares = h.model->shares;
        fresh.model->libraries = h.model->libraries;
        fresh.model->links = h.model->links;
        for (const auto& [path, reply] : c.routes) fresh.fake.on("GET", path, reply);
        auto r = fresh.call(cmd_plan_offboarding, {{"email", kLeaver}, {"targetLabel", "L"}, {"newOwner", "heir@example.org"},
                                                   {"reshare", false}});
        ASSERT_TRUE(r.value) << r.describe();
        EXPECT_EQ((*r.value)["warnings"], Json(c.warnings));
        EXPECT_EQ((*r.value)["steps"].size(), c.steps);
        EXPECT_EQ((*r.value)["steps"].back().dump(), R"({"kind":"deactivate"})");
        for (const auto& s : (*r.value)["steps"]) {
            if (c.warnings.back() == "bulk.warnLinksFailed") EXPECT_NE(s["kind"], "revokeLink");
        }
    }
}

TEST_F(Offboarding, LinkPagesStopAtTheCountOrAtFifty) {
    struct Case {
        std::uint64_t count;
        std::size_t requests;
        bool truncated;
    };
    // Pages hold 100 links: count 0 or 100 takes one request, 101 takes two, 5000 takes fifty, and
    // 5001 also stops at fifty but adds bulk.warnLinksTruncated.
    const Case cases[] = {{0, 1, false}, {100, 1, false}, {101, 2, false}, {5000, 50, false}, {5001, 50, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        h.fake.clear_requests();
        h.fake.on("GET", "api/v2.1/admin/share-links/", [&c](const RecordedRequest& r) {
            Json list = Json::array();
            // Only page 50 holds a link, so its revokeLink appears only when all fifty pages were
            // read.
            if (r.query_value("page") == "50") list.push_back({{"obj_name", "last"}, {"token", "t50"}, {"creator_email", kLeaver}});
            return FakeReply::json(200, {{"share_link_list", list}, {"count", c.count}});
        });
        auto r = plan(nullptr, "leaver@example.org");
        ASSERT_TRUE(r.value) << r.describe();
        std::size_t pages = 0;
        // Only share-link pages are counted; upload links use another path.
        for (const auto& q : h.fake.requests()) pages += q.path == "/api/v2.1/admin/share-links/";
        EXPECT_EQ(pages, c.requests);
        const Json& warnings = (*r.value)["warnings"];
        EXPECT_EQ(std::find(warnings.begin(), warnings.end(), "bulk.warnLinksTruncated") != warnings.end(), c.truncated);
        const bool revokes_last = r.value->dump().find(R"("token":"t50")") != std::string::npos;
        EXPECT_EQ(revokes_last, c.requests == 50);
    }
}

TEST_F(Offboarding, AnAccountThatCannotBeLookedUpGetsNoPlan) {
    struct Case {
        const char* name;
        const char* email;
        std::optional<FakeReply> lookup;
        const char* code;
    };
    // Without a route override the unknown account is answered by the model, giving userNotFound;
    // the other cases replace the lookup reply.
    const Case cases[] = {
        {"unknown account", "ghost@example.org", std::nullopt, "userNotFound"},
        {"lookup answers 500", kLeaver, FakeReply::status_only(500), "unexpectedResponse"},
        {"lookup answers HTML", kLeaver, FakeReply::html(200), "responseNotJson"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        fresh.model->active = h.model->active;
        fresh.model->groups = h.model->groups;
        fresh.model->links = h.model->links;
        const std::string path = std::string("api/v2.1/admin/users/") +
                                 (std::string_view(c.email) == kLeaver ? "leaver%40example.org/" : "ghost%40example.org/");
        if (c.lookup) fresh.fake.on("GET", path, *c.lookup);
        auto r = fresh.call(cmd_plan_offboarding,
                            {{"email", c.email}, {"targetLabel", "L"}, {"newOwner", nullptr}, {"reshare", false}});
        EXPECT_EQ(r.code(), c.code) << r.describe();
        // Nothing else was read once the lookup failed.
        const auto sent = fresh.fake.requests();
        // Only the lookup was sent once it failed.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method + " /" + path, "GET " + sent[0].target);
    }
}

TEST_F(Offboarding, RefusalsComeBeforeAnyRequest) {
    // A blank email, text without @ and an address with two @ signs are refused before any
    // request.
    EXPECT_EQ(plan("not an address", "   ").code(), "emptyUsername");
    EXPECT_EQ(plan("not an address").code(), "invalidEmail");
    EXPECT_EQ(plan("a@b@c").code(), "invalidEmail");
    // Leaving out reshare, leaving out newOwner, or passing a number as newOwner are argument
    // errors.
    EXPECT_TRUE(plan(nullptr, "leaver@example.org", Json(Json::value_t::discarded)).args_error);
    EXPECT_TRUE(h.call(cmd_plan_offboarding, {{"email", kLeaver}, {"targetLabel", "L"}}).args_error);
    EXPECT_TRUE(plan(7).args_error);
    EXPECT_EQ(h.fake.request_count(), 0u);
    h.disconnect();
    EXPECT_EQ(plan(nullptr).code(), "notConnectedToServer");
    // A group owner form is a valid new owner.
    h.connect(h.profile);
    // The padded group-owner form is trimmed and carried into the transfer steps.
    auto group_owner = plan(" 12@seafile_group ");
    ASSERT_TRUE(group_owner.value) << group_owner.describe();
    EXPECT_NE(group_owner.value->dump().find(R"("newOwner":"12@seafile_group")"), std::string::npos);
}

}  // namespace
}  // namespace palvoria::bulk_test
