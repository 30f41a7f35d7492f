// One account's access: merging the lookups into libraries with their paths
// and the strongest access.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/access.h"
#include "harness.h"

namespace palvoria::shares_test {
namespace {

using admin_groups::RawBeSharedRepo;

// The permission string goes through parse_share_permission, so unrecognised values such as
// "cloud-edit" still reach the output as they are.
GroupLibrary group_lib(std::string id, std::string name, std::string permission, std::string shared_by = "S") {
    GroupLibrary l;
    l.repo_id = std::move(id);
    l.name = std::move(name);
    l.shared_by_name = std::move(shared_by);
    l.permission = parse_share_permission(permission);
    return l;
}

// Without a role, the group is Member, which shows as isGroupOwner false.
UserGroup group(std::int64_t id, std::string name, GroupRole role = GroupRole::Member) {
    UserGroup g;
    g.id = id;
    g.name = std::move(name);
    g.role = role;
    return g;
}

ShareEntry user_share(std::string email, std::string permission) {
    return ShareEntry{ShareTarget::user(std::move(email)), parse_share_permission(permission)};
}

// share_lookups line up by index with beshared, and group_libraries line up with groups. L1 is
// owned first, so its second beshared listing with another name and owner adds only a path. L3
// first appears through group 7 and takes "Boss" as ownerName from there. L2's unrecognised group
// permission turns its strongest into "atLeast r".
TEST(UserAccessMerge, OwnedDirectAndGroupPathsInFirstSeenOrder) {
    UserAccessLookups l;
    l.owned = std::vector<OwnedLibrary>{{"L1", "Mine", "Me"}};
    l.beshared = std::vector<RawBeSharedRepo>{{"L2", "Shared", "Other"}, {"L1", "Mine again", "X"}};
    // This lookup belongs to L2. The group target and "A@x" are skipped, and the first exact "a@x"
    // entry, "r", wins over the later "rw".
    l.share_lookups.push_back(std::vector<ShareEntry>{
        ShareEntry{ShareTarget::group(4), parse_share_permission("admin")}, user_share("A@x", "admin"),
        user_share("a@x", "r"), user_share("a@x", "rw")});
    l.share_lookups.push_back(std::vector<ShareEntry>{user_share("a@x", "rw")});
    l.groups = std::vector<UserGroup>{group(7, "Team", GroupRole::Owner), group(8, "Other")};
    l.group_libraries.push_back(std::vector<GroupLibrary>{group_lib("L1", "Mine (group)", "r"),
                                                          group_lib("L3", "Team lib", "rw", "Boss")});
    l.group_libraries.push_back(std::vector<GroupLibrary>{group_lib("L2", "Shared", "cloud-edit"),
                                                          group_lib("L3", "Team lib", "rw")});
    Json out = build_user_access("a@x", l);
    EXPECT_EQ(out.dump(),
              R"({"libraries":[)"
              R"({"repoId":"L1","name":"Mine","ownerName":"Me","paths":[{"kind":"owned"},)"
              R"({"kind":"directShare","permission":"rw"},)"
              R"({"kind":"viaGroup","groupId":7,"groupName":"Team","permission":"r","isGroupOwner":true}],)"
              R"("strongest":{"kind":"owner"}},)"
              R"({"repoId":"L2","name":"Shared","ownerName":"Other","paths":[{"kind":"directShare","permission":"r"},)"
              R"({"kind":"viaGroup","groupId":8,"groupName":"Other","permission":"cloud-edit","isGroupOwner":false}],)"
              R"("strongest":{"kind":"atLeast","permission":"r"}},)"
              R"({"repoId":"L3","name":"Team lib","ownerName":"Boss","paths":[)"
              R"({"kind":"viaGroup","groupId":7,"groupName":"Team","permission":"rw","isGroupOwner":true},)"
              R"({"kind":"viaGroup","groupId":8,"groupName":"Other","permission":"rw","isGroupOwner":false}],)"
              R"("strongest":{"kind":"exactly","permission":"rw"}}],)"
              R"("ownedError":null,"besharedError":null,"groupsError":null,"groupErrors":[],"permissionLookupError":null})");
}

// Expected strongest access across direct and group paths. Known permissions alone give "exactly"
// the highest one, with admin above rw and r. A direct lookup that found nothing, or a group
// permission that is not recognised, turns the best known permission into "atLeast". With no known
// permission at all, the result is "unknown".
TEST(UserAccessMerge, StrongestAccessTable) {
    struct Case {
        std::vector<std::optional<std::string>> direct;  // directShare permissions (nullopt: not found)
        std::vector<std::string> via_group;
        const char* strongest;
    } cases[] = {
        {{std::nullopt}, {"rw"}, R"({"kind":"atLeast","permission":"rw"})"},
        {{std::nullopt}, {}, R"({"kind":"unknown"})"},
        {{}, {"owner-ish"}, R"({"kind":"unknown"})"},
        {{}, {"owner-ish", "r"}, R"({"kind":"atLeast","permission":"r"})"},
        {{"admin"}, {"rw"}, R"({"kind":"exactly","permission":"admin"})"},
        {{"r"}, {"r"}, R"({"kind":"exactly","permission":"r"})"},
        {{"r"}, {"admin", "rw"}, R"({"kind":"exactly","permission":"admin"})"},
    };
    for (const auto& c : cases) {
        UserAccessLookups l;
        std::vector<RawBeSharedRepo> repos;
        // Each direct entry lists the same repo "L" again with its own lookup; nullopt gives an
        // empty lookup, meaning no share was found.
        for (const auto& d : c.direct) {
            repos.push_back({"L", "Lib", "O"});
            std::vector<ShareEntry> shares;
            if (d) shares.push_back(user_share("a@x", *d));
            l.share_lookups.push_back(shares);
        }
        l.beshared = repos;
        std::vector<UserGroup> groups;
        // Group ids start at 1, and each group lists the one library "L" with its permission.
        for (std::size_t i = 0; i < c.via_group.size(); ++i) {
            groups.push_back(group(static_cast<std::int64_t>(i + 1), "G"));
            l.group_libraries.push_back(std::vector<GroupLibrary>{group_lib("L", "Lib", c.via_group[i])});
        }
        l.groups = groups;
        Json out = build_user_access("a@x", l);
        // All paths share the repo id "L", so they merge into one library entry.
        ASSERT_EQ(out["libraries"].size(), 1u) << c.strongest;
        EXPECT_EQ(out["libraries"][0]["strongest"].dump(), c.strongest);
    }
}

// Each failure lands in its own key. An owned failure goes to ownedError. Of two failed share
// lookups, only the first one's error is kept in permissionLookupError. A failed group lookup
// becomes a groupErrors entry with the group's id, name and the full error; a group with an empty
// library list adds nothing.
TEST(UserAccessMerge, FailuresStayInTheirKeys) {
    UserAccessLookups l;
    l.owned = Result<std::vector<OwnedLibrary>>(AppError::AdminRightsRevoked());
    // L1 is listed twice, at indexes 0 and 2, and L2 once at index 1.
    l.beshared = std::vector<RawBeSharedRepo>{{"L1", "One", "O"}, {"L2", "Two", "O"}, {"L1", "One", "O"}};
    l.share_lookups.emplace_back(AppError::ShareManagementNotPermitted());
    l.share_lookups.emplace_back(AppError::LibraryNotFound());
    l.share_lookups.emplace_back(std::vector<ShareEntry>{user_share("a@x", "r")});
    l.groups = std::vector<UserGroup>{group(5, "Broken"), group(6, "Fine")};
    l.group_libraries.emplace_back(AppError::GroupNotFound());
    l.group_libraries.emplace_back(std::vector<GroupLibrary>{});
    Json out = build_user_access("a@x", l);
    EXPECT_EQ(out["ownedError"]["code"], "adminRightsRevoked");
    EXPECT_EQ(out["besharedError"], nullptr);
    EXPECT_EQ(out["permissionLookupError"]["code"], "shareManagementNotPermitted");
    EXPECT_EQ(out["groupErrors"].dump(),
              R"([{"groupId":5,"groupName":"Broken","error":{"code":"groupNotFound","message":"ez a csoport nem létezik a szerveren","detail":null}}])");
    // Two libraries remain, because L1's two listings merge into one entry.
    ASSERT_EQ(out["libraries"].size(), 2u);
    // A library listed twice gets two paths in one entry.
    EXPECT_EQ(out["libraries"][0]["paths"].dump(),
              R"([{"kind":"directShare","permission":null},{"kind":"directShare","permission":"r"}])");
    // A null path counts as not found, so L1's "r" is only a lower bound.
    EXPECT_EQ(out["libraries"][0]["strongest"].dump(), R"({"kind":"atLeast","permission":"r"})");
    EXPECT_EQ(out["libraries"][1]["paths"].dump(), R"([{"kind":"directShare","permission":null}])");

    // With all three sources failing and no lookups run, the libraries and groupErrors are empty
    // and permissionLookupError stays null.
    UserAccessLookups none;
    none.owned = Result<std::vector<OwnedLibrary>>(AppError::NotConnectedToServer());
    none.beshared = Result<std::vector<RawBeSharedRepo>>(AppError::NotConnectedToServer());
    none.groups = Result<std::vector<UserGroup>>(AppError::NotConnectedToServer());
    out = build_user_access("a@x", none);
    EXPECT_EQ(out["libraries"], Json::array());
    EXPECT_EQ(out["besharedError"]["code"], "notConnectedToServer");
    EXPECT_EQ(out["groupsError"]["code"], "notConnectedToServer");
    EXPECT_EQ(out["groupErrors"], Json::array());
    EXPECT_EQ(out["permissionLookupError"], nullptr);
}

}  // namespace
}  // namespace palvoria::shares_test
