/*
 * Builds offboarding and onboarding plans by reading the server through the admin API calls and
 * turning each read's result into steps, preview entries and warning keys. Offboarding checks the
 * account first, then reads groups, shares, owned libraries and both kinds of links one after
 * another, and always ends the step list with a deactivation. Onboarding turns each group pick
 * into an addToGroup step plus a library preview, and marks a preview failed when its read fails.
 */
#include "bulk/planner.h"

#include <utility>

#include "api/admin_groups.h"
#include "api/admin_libraries.h"
#include "api/admin_links.h"
#include "api/admin_users.h"

namespace palvoria::bulk {
namespace {

// The links of both kinds up to 50 pages each; the first failed page drops them all.
struct CollectedLinks {
    // Each link is paired with the kind whose pages it came from, so share links come first.
    std::vector<std::pair<LinkKind, LinkRecord>> links;
    bool truncated = false;
    bool failed = false;
};

CollectedLinks collect_links(const ApiClient& client) {
    CollectedLinks out;
    for (LinkKind kind : {LinkKind::Share, LinkKind::Upload}) {
        bool complete = false;
        // Stops after page 50, or once the pages read cover the server's count.
        for (std::uint32_t page = 1; page <= kLinkPagesPerKind && !complete; ++page) {
            auto read = get_links_page(client, kind, page, kLinksPerPage, std::nullopt);
            // One failed page of either kind drops every link already gathered from both kinds,
            // and leaves truncated false.
            if (!read.ok()) return CollectedLinks{{}, false, true};
            for (auto& link : read.value().links) out.links.emplace_back(kind, std::move(link));
            // The count that comes with this page decides completeness. For example, a count of
            // 250 is complete after page 3 (300 >= 250), and a count of 0 completes on page 1. The
            // 64-bit cast keeps the product from wrapping.
            complete = static_cast<std::uint64_t>(page) * kLinksPerPage >= read.value().count;
        }
        // More than 5000 links of a kind leave the loop incomplete, but the links read so far are
        // kept.
        if (!complete) out.truncated = true;
    }
    return out;
}

}  // namespace

Result<BulkPlan> plan_offboarding(const ApiClient& client, const std::string& email, const std::string& label,
                                  const std::optional<std::string>& new_owner, bool reshare) {
    // Without the account every read below would fail or come back empty, and
    // the plan would still offer to deactivate nobody.
    PALVORIA_TRY(DecodedUser account, get_user(client, email));
    (void)account;
    // Sequential reads; each failure is kept as a warning, its error dropped.
    auto groups = get_user_groups(client, email);
    auto shares = get_user_shared_repos(client, email);
    auto owned = get_owner_libraries(client, email);
    auto links = collect_links(client);

    BulkPlan plan;
    plan.kind = BulkKind::Offboarding;
    plan.target_email = email;
    plan.target_label = label;
    // One removal per group; the owner warning is added once, however many groups the account
    // owns.
    if (groups.ok()) {
        bool owns_one = false;
        for (const auto& g : groups.value()) {
            plan.steps.emplace_back(RemoveFromGroup{g.id, g.name});
            owns_one = owns_one || g.role == GroupRole::Owner;
        }
        if (owns_one) plan.warnings.emplace_back(kWarnGroupOwner);
    } else {
        plan.warnings.emplace_back(kWarnGroupsFailed);
    }
    if (shares.ok()) {
        for (const auto& s : shares.value()) plan.steps.emplace_back(RevokeShare{s.id, s.name});
    } else {
        plan.warnings.emplace_back(kWarnSharesFailed);
    }
    // ownedLibraries lists every owned library. A transfer step is added per library only when a
    // new owner was given, and each carries the same reshare flag.
    if (owned.ok()) {
        for (const auto& l : owned.value()) {
            plan.owned_libraries.push_back(LibraryRef{l.id, l.name});
            if (new_owner) plan.steps.emplace_back(TransferLibrary{l.id, l.name, *new_owner, reshare});
        }
    } else {
        plan.warnings.emplace_back(kWarnOwnedFailed);
    }
    // A failed link read adds no revoke steps at all, while a truncated read still revokes the
    // links it saw.
    if (links.failed) {
        plan.warnings.emplace_back(kWarnLinksFailed);
    } else {
        if (links.truncated) plan.warnings.emplace_back(kWarnLinksTruncated);
        for (const auto& [kind, link] : links.links) {
            // Byte for byte: no case folding, no trimming of the server's value.
            if (link.creator_email != email) continue;
            // The link kind becomes the text stored in the step for the executor to read back.
            plan.steps.emplace_back(RevokeLink{kind == LinkKind::Share ? "share" : "upload", link.token, link.name});
        }
    }
    // Added whatever the reads returned, so even a plan whose reads all failed still holds the
    // deactivation.
    plan.steps.emplace_back(Deactivate{});
    return plan;
}


BulkPlan plan_onboarding(const ApiClient& client, const std::string& email, const std::string& label,
                         const std::vector<GroupPick>& picks) {
    BulkPlan plan;
    plan.kind = BulkKind::Onboarding;
    plan.target_email = email;
    plan.target_label = label;
    bool any_failed = false;
    for (const auto& pick : picks) {
        // The preview starts with no libraries and not failed; a failed read leaves it empty and
        // marks it failed.
        GroupLibraryPreview preview{pick.group_id, pick.group_name, {}, false};
        if (auto libraries = get_group_libraries(client, pick.group_id); libraries.ok()) {
            for (const auto& l : libraries.value())
                preview.libraries.push_back(PreviewLibrary{l.name, l.permission.text()});
        } else {
            preview.failed = true;
            any_failed = true;
        }
        // The step is added even when the preview read failed, so every pick yields exactly one
        // step and one preview.
        plan.steps.emplace_back(AddToGroup{pick.group_id, pick.group_name});
        plan.group_libraries.push_back(std::move(preview));
    }
    // One warning covers any number of failed previews, and the plan itself never fails.
    if (any_failed) plan.warnings.emplace_back(kWarnGroupPreviewFailed);
    return plan;
}

}  // namespace palvoria::bulk
