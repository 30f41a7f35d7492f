// The access of one account across all libraries: owned, shared to it
// directly, and reached through its groups.
#include "commands/access.h"

#include <unordered_map>

#include "api/admin_libraries.h"
#include "api/client.h"
#include "api/text.h"
#include "commands/registry.h"
#include "core/command_error.h"

namespace palvoria {

namespace {

// One route by which the account reaches a library; kind decides which of the other fields are
// meaningful and which ones to_json emits.
struct AccessPath {
    enum class Kind { Owned, DirectShare, ViaGroup };
    explicit AccessPath(Kind k) : kind(k) {}
    Kind kind;
    std::optional<SharePermission> permission;  // none: owned, or a direct share not found
    std::int64_t group_id = 0;
    std::string group_name;
    bool is_group_owner = false;

    Json to_json() const {
        Json j = Json::object();
        switch (kind) {
            case Kind::Owned:
                j["kind"] = "owned";
                break;
            case Kind::DirectShare:
                j["kind"] = "directShare";
                // A direct share whose permission was not found in the library's share list is
                // emitted with permission null rather than without the key.
                j["permission"] = permission ? Json(permission_text(*permission)) : Json(nullptr);
                break;
            case Kind::ViaGroup:
                j["kind"] = "viaGroup";
                j["groupId"] = group_id;
                j["groupName"] = group_name;
                // The only place that builds ViaGroup paths, build_user_access, always sets the
                // permission, so it is dereferenced without a check.
                j["permission"] = permission_text(*permission);
                j["isGroupOwner"] = is_group_owner;
                break;
        }
        return j;
    }
};

struct LibraryAccess {
    std::string repo_id;
    std::string name;
    std::string owner_name;
    std::vector<AccessPath> paths;
};

// Ranks read below read-write below admin; Other ranks 0, so it is never chosen as the strongest
// and counts as unknown.
int rank_of(const SharePermission& p) {
    switch (p.kind()) {
        case SharePermission::Kind::Read:
            return 1;
        case SharePermission::Kind::ReadWrite:
            return 2;
        case SharePermission::Kind::Admin:
            return 3;
        case SharePermission::Kind::Other:
            break;
    }
    return 0;
}

// Ownership wins at once. Otherwise the highest rank wins, and any path without a usable
// permission makes the answer a lower bound. Paths read plus an unfound direct share give atLeast
// read; read plus read-write give exactly read-write; no ranked permission at all gives unknown.
Json strongest_access(const LibraryAccess& library) {
    Json j = Json::object();
    const SharePermission* best = nullptr;
    bool uncertain = false;
    for (const auto& path : library.paths) {
        if (path.kind == AccessPath::Kind::Owned) {
            j["kind"] = "owner";
            return j;
        }
        if (!path.permission) {
            uncertain = true;
            continue;
        }
        int rank = rank_of(*path.permission);
        if (rank == 0) {
            uncertain = true;
        } else if (!best || rank > rank_of(*best)) {
            best = &*path.permission;
        }
    }
    if (!best) {
        j["kind"] = "unknown";
        return j;
    }
    j["kind"] = uncertain ? "atLeast" : "exactly";
    j["permission"] = permission_text(*best);
    return j;
}

// Libraries by id in first-seen order: the first record's name and owner
// stay, later paths are appended.
class AccessMerge {
public:
    void add(const std::string& repo_id, const std::string& name, const std::string& owner_name,
             AccessPath path) {
        // try_emplace stores entries_.size() as the index only for a new id, and the push_back
        // right after makes that index valid.
        auto [it, inserted] = index_.try_emplace(repo_id, entries_.size());
        if (inserted) entries_.push_back(LibraryAccess{repo_id, name, owner_name, {}});
        entries_[it->second].paths.push_back(std::move(path));
    }

    // Libraries come out in the order they were first added: owned ones, then direct shares, then
    // group libraries.
    Json drain_in_order() {
        Json out = Json::array();
        for (const auto& library : entries_) {
            Json paths = Json::array();
            for (const auto& p : library.paths) paths.push_back(p.to_json());
            Json j = Json::object();
            j["repoId"] = library.repo_id;
            j["name"] = library.name;
            j["ownerName"] = library.owner_name;
            j["paths"] = std::move(paths);
            j["strongest"] = strongest_access(library);
            out.push_back(std::move(j));
        }
        return out;
    }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<LibraryAccess> entries_;
};

// A lookup that never ran (nullopt) and one that succeeded both give null, so only real failures
// show in the reply.
template <class T>
Json error_of(const std::optional<Result<T>>& outcome) {
    if (!outcome || outcome->ok()) return Json(nullptr);
    return command_error_to_json(to_command_error(outcome->error()));
}

}  // namespace

Json build_user_access(const std::string& email, const UserAccessLookups& lookups) {
    AccessMerge merge;
    Json permission_lookup_error = nullptr;
    Json group_errors = Json::array();

    // A failed top-level lookup adds no paths; its error is reported separately at the end.
    if (lookups.owned && lookups.owned->ok()) {
        for (const auto& lib : lookups.owned->value()) {
            merge.add(lib.id, lib.name, lib.owner_name, AccessPath(AccessPath::Kind::Owned));
        }
    }
    if (lookups.beshared && lookups.beshared->ok()) {
        const auto& repos = lookups.beshared->value();
        for (std::size_t i = 0; i < repos.size(); ++i) {
            AccessPath path(AccessPath::Kind::DirectShare);
            // share_lookups runs alongside beshared by index; the bound check stops a shorter list
            // from being read past its end, and such a library keeps a path with no permission.
            if (i < lookups.share_lookups.size()) {
                const auto& shares = lookups.share_lookups[i];
                if (shares.ok()) {
                    for (const auto& entry : shares.value()) {
                        // Byte for byte: another letter case is another account.
                        if (entry.target.type == ShareType::User && entry.target.email == email) {
                            path.permission = entry.permission;
                            break;
                        }
                    }
                } else if (permission_lookup_error.is_null()) {
                    permission_lookup_error = command_error_to_json(to_command_error(shares.error()));
                }
            }
            merge.add(repos[i].id, repos[i].name, repos[i].owner_name, std::move(path));
        }
    }
    if (lookups.groups && lookups.groups->ok()) {
        const auto& groups = lookups.groups->value();
        // The loop stops at the shorter of the two lists, so groups with no matching lookup result
        // are left out.
        for (std::size_t i = 0; i < groups.size() && i < lookups.group_libraries.size(); ++i) {
            const auto& group = groups[i];
            const auto& libraries = lookups.group_libraries[i];
            // A group whose library lookup failed is listed in groupErrors with its id and name,
            // and it adds no paths.
            if (!libraries.ok()) {
                Json e = Json::object();
                e["groupId"] = group.id;
                e["groupName"] = group.name;
                e["error"] = command_error_to_json(to_command_error(libraries.error()));
                group_errors.push_back(std::move(e));
                continue;
            }
            for (const auto& lib : libraries.value()) {
                AccessPath path(AccessPath::Kind::ViaGroup);
                path.permission = lib.permission;
                path.group_id = group.id;
                path.group_name = group.name;
                path.is_group_owner = group.role == GroupRole::Owner;
                // For group libraries the sharer's name fills the owner field, and it is used only
                // if the library was not seen before.
                merge.add(lib.repo_id, lib.name, lib.shared_by_name, std::move(path));
            }
        }
    }

    Json out = Json::object();
    out["libraries"] = merge.drain_in_order();
    out["ownedError"] = error_of(lookups.owned);
    out["besharedError"] = error_of(lookups.beshared);
    out["groupsError"] = error_of(lookups.groups);
    out["groupErrors"] = std::move(group_errors);
    out["permissionLookupError"] = std::move(permission_lookup_error);
    return out;
}

CommandOutcome cmd_list_user_access(AppState& state, const Args& args) {
    auto email_arg = args.string("email");
    std::string_view trimmed = trim_unicode(email_arg);
    // An address that trims to nothing, such as all whitespace, is refused before any request.
    if (trimmed.empty()) return AppError::EmptyUsername();
    const std::string email(trimmed);

    // One request at a time, each with a client taken just before it, so a
    // disconnect mid-way shows only in the lookups after it.
    UserAccessLookups lookups;
    lookups.owned = with_client(state, [&](ApiClient client) -> Result<std::vector<OwnedLibrary>> {
        PALVORIA_TRY(auto libraries, get_owner_libraries(client, email));
        std::vector<OwnedLibrary> owned;
        owned.reserve(libraries.size());
        for (auto& l : libraries) owned.push_back({std::move(l.id), std::move(l.name), std::move(l.owner_name)});
        return owned;
    });
    lookups.beshared = with_client(state, [&](ApiClient client) { return get_user_shared_repos(client, email); });
    // beshared was set just above, so the dereference is defined; share lookups run only when the
    // list itself was fetched.
    if (lookups.beshared->ok()) {
        for (const auto& repo : lookups.beshared->value()) {
            lookups.share_lookups.push_back(
                with_client(state, [&](ApiClient client) { return get_user_shares(client, repo.id); }));
        }
    }
    lookups.groups = with_client(state, [&](ApiClient client) { return get_user_groups(client, email); });
    if (lookups.groups->ok()) {
        for (const auto& group : lookups.groups->value()) {
            lookups.group_libraries.push_back(
                with_client(state, [&](ApiClient client) { return get_group_libraries(client, group.id); }));
        }
    }
    // Every lookup failure ends up in the reply instead of failing the command.
    return build_user_access(email, lookups);
}

}  // namespace palvoria
