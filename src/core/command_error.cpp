/*
 * Turns application errors into the three-text CommandError record and reads that record back from
 * text. Going out, to_command_error takes code, message and detail from the error table, and the
 * JSON functions wrap the record. Coming in, the text is parsed with a check for repeated member
 * names, then either the object form or the three-element array form is accepted. Every read
 * failure becomes a Json-kind AppError.
 */
#include "core/command_error.h"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.h"

namespace palvoria {
namespace {

// Every parse failure is reported as the Json variant, so the caller sees code "processingError"
// with this text as its detail.
AppError read_error(std::string text) { return AppError::Json(make_error_object(std::move(text))); }

// Names a value's JSON type for the "invalid type" messages. Scalars also show their value, so 5
// reads "integer `5`".
std::string kind_of(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

// Parses JSON text rejecting a member name that occurs twice in one object
// (the plain parser would silently keep the last one).
Result<Json> parse_rejecting_duplicates(std::string_view text) {
    // Thrown from the callback to stop at the first repeated key. It does not derive from
    // std::exception, so it has its own catch clause.
    struct Duplicate {
        std::string key;
    };
    // Holds one set of seen names per open object, so the same name in a nested or a sibling
    // object is not a duplicate.
    std::vector<std::set<std::string>> open_objects;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key: {
                auto key = parsed.get<std::string>();
                // A key event only occurs inside an object, so back() is the innermost open one.
                // insert returns false for a name already seen.
                if (!open_objects.back().insert(key).second) throw Duplicate{key};
                break;
            }
            default:
                break;
        }
        return true;
    };
    try {
        return Json::parse(text, callback);
    } catch (const Duplicate& d) {
        return read_error(fmt::format("duplicate field `{}`", d.key));
    } catch (const std::exception& e) {
        return read_error(e.what());
    }
}

// Serves code and message, e.g. "invalid type: null, expected a string (field `code`)".
Result<std::string> required_text(const Json& v, std::string_view name) {
    if (!v.is_string()) {
        return read_error(fmt::format("invalid type: {}, expected a string (field `{}`)", kind_of(v), name));
    }
    return v.get<std::string>();
}

Result<std::optional<std::string>> optional_text(const Json& v) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) {
        return read_error(fmt::format("invalid type: {}, expected a string or null (field `detail`)", kind_of(v)));
    }
    return std::optional<std::string>(v.get<std::string>());
}

}  // namespace

CommandError to_command_error(const AppError& error) {
    return CommandError{std::string(error_code(error)), error_message(error), error_detail(error)};
}

Json command_error_to_json(const CommandError& error) {
    Json out = Json::object();
    out["code"] = to_valid_utf8(error.code);
    out["message"] = to_valid_utf8(error.message);
    out["detail"] = error.detail ? Json(to_valid_utf8(*error.detail)) : Json(nullptr);
    return out;
}

std::string serialize_command_error(const CommandError& error) {
    // Indent -1 gives compact text, and ensure_ascii false keeps non-ASCII characters as UTF-8.
    // The replace handler writes U+FFFD instead of throwing on an invalid byte.
    return command_error_to_json(error).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json to_invoke_error(const CommandError& error) {
    // Building the object can still throw, and this catch means the shell always receives some
    // value.
    try {
        return command_error_to_json(error);
    } catch (const std::exception& e) {
        return Json(to_valid_utf8(e.what()));
    }
}

Result<CommandError> parse_command_error(std::string_view text) {
    PALVORIA_TRY(Json v, parse_rejecting_duplicates(text));
    CommandError out;
    if (v.is_object()) {
        auto code = v.find("code");
        auto message = v.find("message");
        // code is checked first, so an object missing both fields reports `code`. A missing detail
        // leaves out.detail empty, as null does.
        if (code == v.end()) return read_error("missing field `code`");
        if (message == v.end()) return read_error("missing field `message`");
        PALVORIA_TRY(out.code, required_text(*code, "code"));
        PALVORIA_TRY(out.message, required_text(*message, "message"));
        if (auto detail = v.find("detail"); detail != v.end()) {
            PALVORIA_TRY(out.detail, optional_text(*detail));
        }
        return out;
    }
    if (v.is_array()) {
        // The detail slot must be present, so ["c","m"] fails with length 2 while ["c","m",null]
        // is accepted.
        if (v.size() != 3) {
            return read_error(fmt::format(
                "invalid length {}, expected struct CommandError with 3 elements", v.size()));
        }
        PALVORIA_TRY(out.code, required_text(v[0], "code"));
        PALVORIA_TRY(out.message, required_text(v[1], "message"));
        PALVORIA_TRY(out.detail, optional_text(v[2]));
        return out;
    }
    return read_error(fmt::format("invalid type: {}, expected struct CommandError", kind_of(v)));
}

AppError shell_error_to_app_error(std::string join_error_text) {
    // Other has the template "{}", so the join text becomes the whole message and the detail.
    return AppError::Other(std::move(join_error_text));
}

}  // namespace palvoria
