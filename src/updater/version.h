#pragma once
// Semantic versions (2.0.0): parsing and precedence. Only a strictly newer
// version is ever offered as an update.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvoria::updater {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::string build;                     // ignored by precedence

    // Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
    static std::optional<SemVer> parse(std::string_view text);
};

// Precedence order: build metadata ignored, a pre-release sorts before its release.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool is_newer(const SemVer& candidate, const SemVer& current) {
    return compare(candidate, current) == std::strong_ordering::greater;
}

}  // namespace palvoria::updater
