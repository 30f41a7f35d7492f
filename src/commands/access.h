#pragma once
// The access of one account across all libraries (list_user_access): the
// lookups' outcomes merged into one entry per library with its paths and
// its strongest access.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/admin_groups.h"
#include "api/admin_shares.h"
#include "core/json.h"
#include "core/result.h"

namespace palvoria {

// A library the account owns, as the own-libraries lookup reads it.
struct OwnedLibrary {
    std::string id;
    std::string name;
    std::string owner_name;
};

// Every lookup's outcome, in the order the requests were made.
struct UserAccessLookups {
    std::optional<Result<std::vector<OwnedLibrary>>> owned;
    std::optional<Result<std::vector<admin_groups::RawBeSharedRepo>>> beshared;
    // One per library of `beshared`, in its order (only when it succeeded).
    std::vector<Result<std::vector<ShareEntry>>> share_lookups;
    std::optional<Result<std::vector<UserGroup>>> groups;
    // One per group of `groups`, in its order (only when it succeeded).
    std::vector<Result<std::vector<GroupLibrary>>> group_libraries;
};

// The UserAccess reply for the trimmed address `email`.
Json build_user_access(const std::string& email, const UserAccessLookups& lookups);

}  // namespace palvoria
