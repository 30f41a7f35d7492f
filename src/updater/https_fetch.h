#pragma once
// GET over HTTPS for the updater: HTTPS only (every redirect hop included),
// HTTP/1.1, certificates checked against the platform's trust store. A test
// build may hand in its own CA instead; there is no way to switch checking off.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace palvoria::updater {

struct FetchHooks {
    // Once, when the final response's headers are in: its length if announced.
    std::function<void(std::optional<std::uint64_t> content_length)> on_started;
    // For every piece of the body as it arrives.
    std::function<void(std::size_t chunk_length)> on_chunk;
};

class HttpsFetcher {
public:
    // `trust_anchor_pem`: when given, the only CA trusted (tests and the e2e
    // build); otherwise the system's certificate store.
    explicit HttpsFetcher(std::optional<std::string> trust_anchor_pem = std::nullopt);

    // The body of a 2xx answer. InvalidUrl / InsecureUrl for an address (or a
    // redirect target) that is not https; Network for transport and TLS
    // failures; UnexpectedResponse for any other status.
    Result<std::string> get(std::string_view url, const FetchHooks& hooks = {}) const;

    int max_redirects = 10;

private:
    std::optional<std::string> trust_anchor_pem_;
};

// InvalidUrl unless `url` parses; InsecureUrl unless its scheme is https.
Result<void> require_https(std::string_view url);

}  // namespace palvoria::updater
