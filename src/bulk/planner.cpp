#include "bulk/planner.h"

#include <utility>

#include "api/admin_groups.h"

namespace palvoria::bulk {

BulkPlan plan_onboarding(const ApiClient& client, const std::string& email, const std::string& label,
                         const std::vector<GroupPick>& picks) {
    BulkPlan plan;
    plan.kind = BulkKind::Onboarding;
    plan.target_email = email;
    plan.target_label = label;
    bool any_failed = false;
    for (const auto& pick : picks) {
        GroupLibraryPreview preview{pick.group_id, pick.group_name, {}, false};
        if (auto libraries = get_group_libraries(client, pick.group_id); libraries.ok()) {
            for (const auto& l : libraries.value())
                preview.libraries.push_back(PreviewLibrary{l.name, l.permission.text()});
        } else {
            preview.failed = true;
            any_failed = true;
        }
        plan.steps.emplace_back(AddToGroup{pick.group_id, pick.group_name});
        plan.group_libraries.push_back(std::move(preview));
    }
    if (any_failed) plan.warnings.emplace_back(kWarnGroupPreviewFailed);
    return plan;
}

}  // namespace palvoria::bulk
