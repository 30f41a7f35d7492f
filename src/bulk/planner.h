#pragma once
// The two planners: they read the server, change nothing, and hand back a
// plan made of what could be read. A read that fails leaves its part out and
// adds its warning; it never fails the plan. No database work, so a plan can
// be made while a run executes.

#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "bulk/records.h"

namespace palvoria::bulk {

// `email` is the trimmed account; one addToGroup step and one preview per
// pick, in order, picks not de-duplicated; reads one after another.
BulkPlan plan_onboarding(const ApiClient& client, const std::string& email, const std::string& label,
                         const std::vector<GroupPick>& picks);

}  // namespace palvoria::bulk
