/*
 * Derives everything an AppError shows from the table row of its kind. error_detail turns the
 * payload into a bounded text, and error_message fills that text into the template. error_debug
 * and object_debug build the developer form. to_error_object combines all three into a general
 * error object.
 */
#include "core/error.h"

#include "core/quote.h"
#include "core/utf8.h"

#include <array>

#include <fmt/format.h>

namespace palvoria {
namespace {

struct Row {
    std::string_view name;
    PayloadKind payload;
    std::string_view code;
    std::string_view message;
};

// Expanded from the same list as ErrorKind and in the same order, so a kind's underlying value is
// its row index.
constexpr std::array<Row, kErrorKindCount> kRows{{
#define PALVORIA_X(name, payload, code, message) {#name, PayloadKind::payload, code, message},
    PALVORIA_APP_ERRORS(PALVORIA_X)
#undef PALVORIA_X
}};

const Row& row(ErrorKind k) noexcept { return kRows[static_cast<std::size_t>(k)]; }

// Values are quoted as short excerpts where an error is made; this bound is
// what holds when some path forgot to, so no error ever carries a whole
// megabyte argument back to the interface.
constexpr std::size_t kMaxDetailCodePoints = 2000;

std::string bounded(std::string text) {
    // A code point takes at least one byte. A text of at most 2000 bytes therefore has at most
    // 2000 code points and is returned without counting.
    if (text.size() <= kMaxDetailCodePoints) return text;
    return cut_code_points(text, kMaxDetailCodePoints);
}

// Replaces each "{}" of the template, in order, by the next argument.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(tmpl.size() + 32);
    auto next = args.begin();
    std::size_t i = 0;
    while (i < tmpl.size()) {
        // A "{}" is replaced only while arguments remain, and argument text is never rescanned.
        // Example: "{} (minimum: {})" with "7.0" and "9.0" gives "7.0 (minimum: 9.0)".
        if (next != args.end() && tmpl.compare(i, 2, "{}") == 0) {
            out.append(*next++);
            i += 2;
        } else {
            out.push_back(tmpl[i++]);
        }
    }
    return out;
}


std::string object_debug(const ErrorObjectPtr& o) {
    if (!o) return "None";
    // A stored diag takes precedence, so an object from to_error_object prints its variant's debug
    // form. Otherwise the form is built from the text and, recursively, from the source chain.
    if (!o->diag.empty()) return o->diag;
    std::string out = "Error { message: " + quote_escaped(o->text);
    if (o->source) out += ", source: " + object_debug(o->source);
    out += " }";
    return out;
}

}  // namespace

ErrorObjectPtr make_error_object(std::string text, ErrorObjectPtr source, std::string diag) {
    return std::make_shared<const ErrorObject>(
        ErrorObject{std::move(text), std::move(source), std::move(diag)});
}

const std::string& AppError::text() const noexcept {
    static const std::string empty;
    // The function-local empty string gives the non-Text variants a reference that stays valid.
    if (const auto* s = std::get_if<std::string>(&payload_)) return *s;
    return empty;
}

std::string_view error_code(ErrorKind k) noexcept { return row(k).code; }
std::string_view error_code(const AppError& e) noexcept { return row(e.kind()).code; }
std::string_view error_variant_name(ErrorKind k) noexcept { return row(k).name; }
PayloadKind error_payload_kind(ErrorKind k) noexcept { return row(k).payload; }

std::optional<std::string> error_detail(const AppError& e) {
    const auto& p = e.payload();
    switch (row(e.kind()).payload) {
        case PayloadKind::None:
            return std::nullopt;
        case PayloadKind::Text:
            return bounded(std::get<std::string>(p));
        case PayloadKind::Versions: {
            const auto& v = std::get<VersionPair>(p);
            return bounded(fill("{} (minimum: {})", {v.found, v.minimum}));
        }
        case PayloadKind::Uuid:
            return std::get<Uuid>(p).to_string();
        case PayloadKind::Object:
        case PayloadKind::General: {
            const auto& o = std::get<ErrorObjectPtr>(p);
            // An Object or General error built with a null pointer still has a detail, but an
            // empty one.
            if (!o) return std::string();
            // Only the HTTP client's error shows its whole chain; the others
            // show their own top text.
            return bounded(e.kind() == ErrorKind::Network ? error_chain_text(*o) : o->text);
        }
    }
    return std::nullopt;
}

std::string error_message(const AppError& e) {
    const Row& r = row(e.kind());
    if (r.payload == PayloadKind::Versions) {
        const auto& v = std::get<VersionPair>(e.payload());
        // Each version is bounded on its own here, so the combined detail form is not used.
        return fill(r.message, {bounded(v.found), bounded(v.minimum)});
    }
    auto detail = error_detail(e);
    // None variants show their template unchanged. Other's template is "{}", so its message equals
    // its detail.
    if (!detail) return std::string(r.message);
    return fill(r.message, {*detail});
}

ErrorObjectPtr error_source(const AppError& e) {
    if (const auto* o = std::get_if<ErrorObjectPtr>(&e.payload())) return *o;
    return nullptr;
}

std::string error_debug(const AppError& e) {
    const Row& r = row(e.kind());
    std::string out(r.name);
    const auto& p = e.payload();
    switch (r.payload) {
        case PayloadKind::None:
            break;
        case PayloadKind::Text:
            out += "(" + quote_escaped(std::get<std::string>(p)) + ")";
            break;
        case PayloadKind::Versions: {
            const auto& v = std::get<VersionPair>(p);
            out += " { found: " + quote_escaped(v.found) + ", minimum: " + quote_escaped(v.minimum) + " }";
            break;
        }
        case PayloadKind::Uuid:
            out += "(" + std::get<Uuid>(p).to_string() + ")";
            break;
        case PayloadKind::Object:
        case PayloadKind::General:
            out += "(" + object_debug(std::get<ErrorObjectPtr>(p)) + ")";
            break;
    }
    return out;
}

std::string error_chain_text(const ErrorObject& e) {
    std::string out = e.text;
    std::string_view last = e.text;
    // `last` views into `out`'s tail or the chain's own texts, which outlive the walk.
    for (const ErrorObject* cur = e.source.get(); cur; cur = cur->source.get()) {
        // Example: "request failed: timeout" with causes "timeout" and "dns lookup failed" gives
        // "request failed: timeout: dns lookup failed". Each cause is compared with the last kept
        // text, not with a skipped one.
        if (last.find(cur->text) != std::string_view::npos) continue;
        out += ": ";
        out += cur->text;
        last = cur->text;
    }
    return out;
}

ErrorObjectPtr to_error_object(const AppError& e) {
    // The message becomes the text and the debug form the diag, so this error can serve as another
    // error's source.
    return make_error_object(error_message(e), error_source(e), error_debug(e));
}

}  // namespace palvoria
