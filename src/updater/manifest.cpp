/*
 * Parses and checks the update manifest. The text is refused when nested too deeply or when any
 * object repeats a key. Then version, the optional notes and pub_date, and each platforms entry's
 * url and signature are read into a Manifest that also keeps the parsed document. Every failure
 * becomes UnexpectedResponse naming the member. The build's platform key and a hand-written RFC
 * 3339 timestamp check live here too.
 */
#include "updater/manifest.h"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "api/json_read.h"

namespace palvoria::updater {
namespace {

// Thrown from the parser callback to stop parsing; parse_manifest catches it apart from
// Json::exception so the message can name the key.
struct DuplicateKey {
    std::string key;
};

// Parses with every object's keys checked for repeats.
Json parse_strict(std::string_view text) {
    // One set per open object, used as a stack, so nested objects have their own keys:
    // {"a":{"a":1}} is accepted while {"a":1,"a":2} is not.
    std::vector<std::set<std::string>> seen;
    // Always returns true, so no value is dropped; the callback only observes.
    Json::parser_callback_t check = [&seen](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: seen.emplace_back(); break;
            case Json::parse_event_t::object_end: seen.pop_back(); break;
            case Json::parse_event_t::key:
                if (!seen.back().insert(parsed.get<std::string>()).second)
                    throw DuplicateKey{parsed.get<std::string>()};
                break;
            default: break;
        }
        return true;
    };
    return Json::parse(text.begin(), text.end(), check);
}

AppError bad(std::string_view what) {
    return AppError::UnexpectedResponse(fmt::format("hibás frissítési leíró: {}", what));
}

Result<std::string> required_string(const Json& object, std::string_view key, std::string_view where) {
    auto it = object.find(key);
    // A null value counts as missing; `where` prefixes the key with its path, e.g.
    // "platforms.linux-x86_64." before "url".
    if (it == object.end() || it->is_null()) return bad(fmt::format("hiányzik: {}{}", where, key));
    if (!it->is_string()) return bad(fmt::format("nem szöveg: {}{}", where, key));
    return it->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
    auto it = object.find(key);
    // Absent and null both give an empty optional; a present value must be a string.
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return bad(fmt::format("nem szöveg: {}", key));
    return std::optional<std::string>{it->get<std::string>()};
}

// Checks the length first, so callers may probe positions past the end of a short string.
bool digits(std::string_view s, std::size_t from, std::size_t count) {
    if (s.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Relies on the same range having passed digits; it does no checking itself.
int number(std::string_view s, std::size_t from, std::size_t count) {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

}  // namespace

// Chosen at compile time; an architecture not listed stops the build.
std::string_view current_platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
#error "no update platform key for this architecture"
#endif
}

bool is_rfc3339_date_time(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)
    if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
        !digits(s, 8, 2) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2) || s[13] != ':' ||
        !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) {
        return false;
    }
    // Ranges only, not per month: day 31 passes for any month, and second 60 leaves room for a
    // leap second.
    const int month = number(s, 5, 2), day = number(s, 8, 2);
    const int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    // Offset 19 is just past the seconds; a fraction, if present, needs at least one digit.
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return false;
    }
    // A zone is mandatory, so a time ending right after the seconds or fraction fails here.
    if (i == s.size()) return false;
    if (s[i] == 'Z' || s[i] == 'z') return i + 1 == s.size();
    if (s[i] != '+' && s[i] != '-') return false;
    // Exactly a sign plus "HH:MM" must remain, so "+02:00" passes while "+0200" or "+02:00x"
    // fails.
    return s.size() == i + 6 && digits(s, i + 1, 2) && s[i + 3] == ':' && digits(s, i + 4, 2) &&
           number(s, i + 1, 2) <= 23 && number(s, i + 4, 2) <= 59;
}

Result<Manifest> parse_manifest(std::string_view body) {
    Manifest m;
    // The raw manifest is copied and written out again later: a nesting this
    // deep would take those down with the stack.
    if (auto at = json_read::excess_nesting(body))
        return bad(fmt::format("nem JSON: túl mély egymásba ágyazás a(z) {}. bájtnál", *at));
    try {
        // Duplicate keys abort the parse through the callback, before any member is read.
        m.raw = parse_strict(body);
    } catch (const DuplicateKey& e) {
        return bad(fmt::format("ismétlődő kulcs: {}", e.key));
    } catch (const Json::exception& e) {
        return bad(fmt::format("nem JSON: {}", e.what()));
    }
    if (!m.raw.is_object()) return bad("nem objektum");

    // The text is kept as written next to the parsed SemVer.
    PALVORIA_TRY(m.version_text, required_string(m.raw, "version", ""));
    auto version = SemVer::parse(m.version_text);
    if (!version) return bad(fmt::format("érvénytelen verzió: {}", m.version_text));
    m.version = std::move(*version);

    PALVORIA_TRY(m.notes, optional_string(m.raw, "notes"));
    PALVORIA_TRY(m.pub_date, optional_string(m.raw, "pub_date"));
    // Only checked when present; an absent pub_date is accepted.
    if (m.pub_date && !is_rfc3339_date_time(*m.pub_date))
        return bad(fmt::format("érvénytelen dátum: {}", *m.pub_date));

    auto platforms = m.raw.find("platforms");
    if (platforms == m.raw.end() || !platforms->is_object()) return bad("platforms: nem objektum");
    // Every platform entry is checked, not only this build's key, so one malformed entry refuses
    // the whole manifest; duplicates were already refused, so emplace never meets an existing key.
    for (const auto& [key, entry] : platforms->items()) {
        const std::string where = fmt::format("platforms.{}.", key);
        if (!entry.is_object()) return bad(fmt::format("{}: nem objektum", key));
        PlatformEntry p;
        PALVORIA_TRY(p.url, required_string(entry, "url", where));
        PALVORIA_TRY(p.signature, required_string(entry, "signature", where));
        m.platforms.emplace(key, std::move(p));
    }
    return m;
}

}  // namespace palvoria::updater
