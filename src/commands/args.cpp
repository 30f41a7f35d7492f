// The strict argument reader: integers only where an integer is asked for,
// range-checked; no text-to-number coercion; validated UUIDs.
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "api/text.h"
#include "commands/registry.h"
#include "core/utf8.h"

namespace palvoria {

namespace {

// The text form a channel argument takes; the rest must be a decimal u32 id.
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
constexpr std::size_t kMaxDescription = 2000;

// Names the JSON kind that was found, for type and value errors; a discarded value falls through
// to the generic "value".
std::string_view describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer";
        case Json::value_t::number_float: return "floating point";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    return "value";
}

// A channel that is gone before it started: sends report failure.
class DeadChannel final : public ChannelSink {
public:
    // Returned for unknown channel ids so callers can still send progress; each send reports
    // false.
    bool send(const Json&) override { return false; }
};

}  // namespace

std::string invalid_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

// Every reader failure goes through here and throws ArgsError; the key is cut for the message, and
// the description is bounded to 2000 code points.
void Args::fail(std::string_view key, std::string_view description) const {
    // Readers quote values as excerpts; the bound holds for any that did not.
    throw ArgsError(fmt::format("invalid args `{}` for command `{}`: {}", cut_for_message(key), command_,
                                cut_code_points(description, kMaxDescription)));
}

const Json* Args::find(std::string_view key) const {
    // A missing payload or a bytes payload fails for every key instead of reading as a missing
    // key.
    if (!args_ || !args_->has_value())
        fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                              command_, key));
    const Json& obj = **args_;
    // A non-object payload makes every key look absent, so required readers report a missing key
    // and optional ones return none.
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const Json& Args::require(std::string_view key) const {
    const Json* v = find(key);
    if (!v) fail(key, fmt::format("command {} missing required key {}", command_, key));
    return *v;
}

const Json& Args::value(std::string_view key) const { return require(key); }

// Each opt_ reader treats an absent key and an explicit null alike as none, and otherwise defers
// to the strict reader, so a present value of the wrong type still fails.
#define PALVORIA_OPTIONAL(type, name)                                  \
    std::optional<type> Args::opt_##name(std::string_view key) const { \
        const Json* v = find(key);                                     \
        if (!v || v->is_null()) return std::nullopt;                   \
        return name(key);                                              \
    }

bool Args::boolean(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_boolean()) fail(key, invalid_type(v, "a boolean"));
    return v.get<bool>();
}

std::uint32_t Args::u32(std::string_view key) const {
    const Json& v = require(key);
    // Parsed non-negative numbers arrive unsigned; 4294967296, one past the u32 maximum, fails as
    // an invalid value.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) fail(key, invalid_value(v, "u32"));
        return static_cast<std::uint32_t>(n);
    }
    // A value built in C++ (not parsed) may hold a non-negative int as signed.
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) fail(key, invalid_value(v, "u32"));
        return static_cast<std::uint32_t>(n);
    }
    fail(key, invalid_type(v, "u32"));
}

std::uint32_t Args::page(std::string_view key) const {
    const std::uint32_t n = u32(key);
    // Zero passes u32 but is refused here with ArgsRefused carrying InvalidRequestData, a
    // different exception from the ArgsError that fail() throws.
    if (n < 1) throw ArgsRefused(AppError::InvalidRequestData(fmt::format("{}: {} (pages are counted from 1)", key, n)));
    return n;
}

std::int64_t Args::i64(std::string_view key) const {
    const Json& v = require(key);
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        // Unsigned values above the i64 maximum are refused instead of wrapping to a negative
        // number.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, invalid_value(v, "i64"));
        return static_cast<std::int64_t>(n);
    }
    // Signed values are taken as they are; floats such as 1.0 are refused as the wrong type, with
    // no conversion.
    if (v.is_number_integer()) return v.get<std::int64_t>();
    fail(key, invalid_type(v, "i64"));
}

std::string Args::string(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_string()) fail(key, invalid_type(v, "a string"));
    return v.get<std::string>();
}

Uuid Args::uuid(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_string()) fail(key, invalid_type(v, "a UUID"));
    // Only strings that Uuid::parse accepts pass; any other string is an invalid value, and a
    // non-string is an invalid type.
    auto id = Uuid::parse(v.get_ref<const std::string&>());
    if (!id) fail(key, invalid_value(v, "a UUID"));
    return *id;
}

std::vector<std::string> Args::strings(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_array()) fail(key, invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& item : v) {
        // One non-string element fails the whole list.
        if (!item.is_string()) fail(key, invalid_type(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

const Json& Args::array(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_array()) fail(key, invalid_type(v, "a sequence"));
    return v;
}

const Json& Args::object(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_object()) fail(key, invalid_type(v, "a map"));
    return v;
}

std::shared_ptr<ChannelSink> Args::channel(std::string_view key) const {
    constexpr std::string_view expected = "a channel (\"__CHANNEL__:<id>\")";
    const Json& v = require(key);
    if (!v.is_string()) fail(key, invalid_type(v, expected));
    std::string_view text = v.get_ref<const std::string&>();
    // "__CHANNEL__:7" gives id 7. An empty id, a sign, trailing text such as "7x", or a value past
    // the u32 range all fail.
    if (!text.starts_with(kChannelPrefix)) fail(key, invalid_value(v, expected));
    text.remove_prefix(kChannelPrefix.size());
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        fail(key, invalid_value(v, expected));
    // An unset lookup, or an id it does not know, yields a DeadChannel instead of an error.
    if (channels_ && *channels_) {
        if (auto sink = (*channels_)(id)) return sink;
    }
    return std::make_shared<DeadChannel>();
}

PALVORIA_OPTIONAL(bool, boolean)
PALVORIA_OPTIONAL(std::uint32_t, u32)
PALVORIA_OPTIONAL(std::int64_t, i64)
PALVORIA_OPTIONAL(std::string, string)
PALVORIA_OPTIONAL(Uuid, uuid)
PALVORIA_OPTIONAL(std::vector<std::string>, strings)
PALVORIA_OPTIONAL(Json, object)
#undef PALVORIA_OPTIONAL

}  // namespace palvoria
