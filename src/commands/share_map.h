#pragma once
// The server-wide share map behind list_share_map: every library read page
// by page, then its user and group shares, at most six lookups at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/admin_libraries.h"
#include "api/admin_shares.h"
#include "api/client.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"
#include "progress/progress_reporter.h"

namespace palvoria {

inline constexpr std::uint32_t kShareMapPageSize = 100;
inline constexpr std::uint32_t kShareMapPageLimit = 50;
inline constexpr std::size_t kShareMapLookupsInFlight = 6;

// What one lookup gave: the library, the kind and the shares or the error.
struct ShareLookupOutcome {
    const CheckedLibrary* library = nullptr;
    ShareType type = ShareType::User;
    std::optional<std::vector<ShareEntry>> shares;
    std::optional<AppError> error;
};

// Rows and failures in their documented orders, as the reply's JSON text
// (build_share_map: the same as a value).
JsonText write_share_map(const std::vector<ShareLookupOutcome>& outcomes, std::uint32_t scanned,
                         bool truncated);
Json build_share_map(const std::vector<ShareLookupOutcome>& outcomes, std::uint32_t scanned,
                     bool truncated);

// The whole map: the library pass, the lookups and the reply. Fails only
// with the error of a library page.
Result<JsonText> collect_share_map_text(const ApiClient& client, ProgressReporter& progress);
Result<Json> collect_share_map(const ApiClient& client, ProgressReporter& progress);

}  // namespace palvoria
