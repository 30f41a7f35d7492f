#pragma once
// The server-wide share map behind list_share_map: every library read page
// by page, then its user and group shares, at most six lookups at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/admin_shares.h"
#include "api/client.h"
#include "core/json.h"
#include "core/result.h"
#include "progress/progress_reporter.h"

namespace palvoria {

inline constexpr std::uint32_t kShareMapPageSize = 100;
inline constexpr std::uint32_t kShareMapPageLimit = 50;
inline constexpr std::size_t kShareMapLookupsInFlight = 6;

// The library fields every row of the map repeats.
struct ShareMapLibrary {
    std::string id;
    std::string name;
    std::string owner;
    std::string owner_name;
    std::string owner_contact_email;
    std::optional<std::string> group_name;
};

struct ShareMapLibraryPage {
    std::vector<ShareMapLibrary> libraries;
    bool has_next_page = false;
};

// Reads one page of libraries (100 per page, no order).
using ShareMapPageReader =
    std::function<Result<ShareMapLibraryPage>(const ApiClient& client, std::uint32_t page)>;

// What one lookup gave: the library, the kind and the shares or the error.
struct ShareLookupOutcome {
    const ShareMapLibrary* library = nullptr;
    ShareType type = ShareType::User;
    std::optional<std::vector<ShareEntry>> shares;
    std::optional<AppError> error;
};

// Rows and failures in their documented orders, as the reply's JSON.
Json build_share_map(const std::vector<ShareLookupOutcome>& outcomes, std::uint32_t scanned,
                     bool truncated);

// The whole map: the library pass, the lookups and the reply. Fails only
// with the error of a library page.
Result<Json> collect_share_map(const ApiClient& client, ProgressReporter& progress,
                               const ShareMapPageReader& read_page);

}  // namespace palvoria
