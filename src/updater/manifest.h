#pragma once
// The update manifest served at ".../palvoria-admin/latest.json":
//   {"version": "1.2.1", "notes": "…", "pub_date": "2025-05-01T10:00:00Z",
//    "notes_i18n": {"hu": "…", "en": "…"},                      (optional)
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
// `signature` is the base64 text of the package's .minisig file. Members this
// side does not use (notes_i18n among them, read by the page) are kept in `raw`.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "updater/version.h"

namespace palvoria::updater {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct Manifest {
    std::string version_text;
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339, as written
    std::map<std::string, PlatformEntry> platforms;
    Json raw;  // the whole manifest as parsed
};

// The platform key of this build, such as "linux-x86_64".
std::string_view current_platform_key();

// Strict: duplicate keys, wrong types and a malformed version or date are
// refused with UnexpectedResponse naming the member.
Result<Manifest> parse_manifest(std::string_view body);

bool is_rfc3339_date_time(std::string_view text);

}  // namespace palvoria::updater
