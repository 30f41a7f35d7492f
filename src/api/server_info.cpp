/*
 * Fetches the server-info reply, decodes it, and turns its version text into numbers checked
 * against the minimum. fetch_server_info reads the body before judging the status, then hands 2xx
 * bodies to read_server_info. parse_server_version works on the reported version string on its
 * own, and edition_of maps the feature names to an edition.
 */
#include "api/server_info.h"

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria {

ServerInfo read_server_info(const json_read::Value& v) {
    auto r = v.record("struct ServerInfo", 2);
    ServerInfo info;
    info.version = r.required<std::string>("version");
    info.features = r.optional<std::vector<std::string>>("features").value_or(std::vector<std::string>{});
    return info;
}

Result<ServerInfo> fetch_server_info(const ApiClient& client) {
    PALVORIA_TRY(Reply reply, api_get(client, kServerInfoPath));
    // The body is read before the status is checked, so a read failure is returned even for a 401.
    PALVORIA_TRY(std::string body, reply.read_text());
    if (reply.status == 401) return AppError::InvalidCredentials();
    if (reply.status >= 200 && reply.status <= 299) {
        return json_read::decode_text(body, read_server_info).into_result([](std::string text) {
            return AppError::Json(std::move(text));
        });
    }
    return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", reply.status, body_excerpt(body)));
}

Result<ServerVersion> parse_server_version(std::string_view raw) {
    std::string_view trimmed = trim_unicode(raw);
    std::size_t end = 0;
    while (end < trimmed.size() && ((trimmed[end] >= '0' && trimmed[end] <= '9') || trimmed[end] == '.')) ++end;
    std::string_view numbers = trimmed.substr(0, end);

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = numbers.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(numbers.substr(start));
            break;
        }
        parts.push_back(numbers.substr(start, dot - start));
        start = dot + 1;
    }
    auto unparseable = [&] { return AppError::UnparseableVersion(std::string(raw)); };
    if (parts.size() > 3) return unparseable();
    std::uint32_t values[3] = {0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty()) return unparseable();
        std::uint64_t n = 0;
        for (char c : parts[i]) {
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
            // Checking after every digit keeps n at most 0xFFFFFFFF*10+9, which cannot overflow 64
            // bits.
            if (n > 0xFFFFFFFFull) return unparseable();
        }
        values[i] = static_cast<std::uint32_t>(n);
    }
    ServerVersion v{values[0], values[1], values[2]};
    // Only the major number is compared, so "10.99.0" is refused and "11.0.0" passes.
    if (v.major < kMinimumServerVersion.major)
        return AppError::UnsupportedServer(version_text(v), version_text(kMinimumServerVersion));
    return v;
}

std::string version_text(const ServerVersion& v) { return fmt::format("{}.{}.{}", v.major, v.minor, v.patch); }

Edition edition_of(const std::set<std::string>& features) {
    return features.count("seafile-pro") ? Edition::Pro : Edition::Ce;
}

std::string_view edition_text(Edition e) { return e == Edition::Pro ? "pro" : "ce"; }

}  // namespace palvoria
