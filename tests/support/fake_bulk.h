#pragma once
// A small server model behind the fake Seafile server for bulk tests: the
// groups and their members, direct shares to users, libraries and their
// owners, share and upload links, and the accounts' active flags. Its
// handler answers the reads of the planners and applies the writes of the
// executor, so a test can look at the state after a run.
//
//   FakeSeafile f;
//   auto model = std::make_shared<BulkModel>();
//   model->groups.push_back({7, "Staff", {{"leaver@example.org", "Member"}}});
//   serve_bulk_model(f, model);             // as the fallback handler
//   f.on("DELETE", "api/v2.1/admin/groups/8/members/leaver%40example.org/",
//        FakeReply::error_msg(404, "Group 8 not found."));   // a scripted failure wins

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "core/uuid.h"
#include "support/fake_seafile.h"

namespace palvoria::testing {

struct BulkModel {
    struct Group {
        std::int64_t id = 0;
        std::string name;
        std::map<std::string, std::string> members;  // e-mail → role
        struct Library {
            std::string name;
            std::string permission;
        };
        std::vector<Library> libraries;  // shared to the group
    };
    struct Share {
        std::string repo_id;
        std::string repo_name;
        std::string to;  // the user it is shared to
    };
    struct Library {
        std::string id;
        std::string name;
        std::string owner;
    };
    struct Link {
        std::string kind;  // "share" or "upload"
        std::string token;
        std::string name;
        std::string creator;
    };

    std::vector<Group> groups;
    std::vector<Share> shares;
    std::vector<Library> libraries;
    std::vector<Link> links;
    std::map<std::string, bool> active;  // accounts; absent ones are unknown

    mutable std::mutex mutex;

    Group* group(std::int64_t id);
    const Library* library(const std::string& id) const;
    std::size_t count_links(const std::string& kind) const;
};

// Percent-decoding of one path segment or query value ("+" kept).
std::string percent_decode(std::string_view text);

// Installs the model's handler as the fake's fallback.
void serve_bulk_model(FakeSeafile& fake, std::shared_ptr<BulkModel> model);

// A state with a real migrated SQLite file at `db_path`, a connected session
// to `fake` under `profile`, and its own bulk gate.
std::shared_ptr<AppState> bulk_state_on(const std::filesystem::path& db_path, const FakeSeafile& fake,
                                        const Uuid& profile);

}  // namespace palvoria::testing
