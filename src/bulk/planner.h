#pragma once
// The two planners: they read the server, change nothing, and hand back a
// plan made of what could be read. A read that fails leaves its part out and
// adds its warning; it never fails the plan. No database work, so a plan can
// be made while a run executes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "bulk/records.h"
#include "core/result.h"

namespace palvoria::bulk {

inline constexpr std::uint32_t kLinksPerPage = 100;
inline constexpr std::uint32_t kLinkPagesPerKind = 50;

// `email` is the trimmed account, `new_owner` already validated. The account
// is looked up first: UserNotFound (or the lookup's own failure) ends it
// before anything else is read. Steps:
// group removals (owner role included), share revocations, transfers (only
// with a new owner; ownedLibraries lists the libraries either way), the
// links the account created (share links, then upload links, up to 50 pages
// of 100 per kind), and the deactivation, always last. At most 104 requests.
Result<BulkPlan> plan_offboarding(const ApiClient& client, const std::string& email, const std::string& label,
                          const std::optional<std::string>& new_owner, bool reshare);

// `email` is the trimmed account; one addToGroup step and one preview per
// pick, in order, picks not de-duplicated; reads one after another.
BulkPlan plan_onboarding(const ApiClient& client, const std::string& email, const std::string& label,
                         const std::vector<GroupPick>& picks);

}  // namespace palvoria::bulk
