#pragma once
// The wire form of a failed command and the conversions into it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/json.h"
#include "core/poison.h"
#include "core/result.h"

namespace palvoria {

struct CommandError {
    std::string code;
    std::string message;
    std::optional<std::string> detail;

    friend bool operator==(const CommandError&, const CommandError&) = default;
};

// Never fails: code, Hungarian message and the detail of the error table.
CommandError to_command_error(const AppError& error);

// {"code":…,"message":…,"detail":…|null} as a JSON value in that member order,
// for embedding into a larger reply.
Json command_error_to_json(const CommandError& error);

// The compact JSON text form, byte for byte what a reply embeds and what
// bulk_steps.error stores. Invalid UTF-8 in a text is replaced by U+FFFD.
std::string serialize_command_error(const CommandError& error);

// The value the shell rejects a call with; a JSON string with the failure text
// if the object cannot be built.
Json to_invoke_error(const CommandError& error);

// Reads the text form back: an object (code and message texts, detail text,
// null or missing, other members skipped, no member twice) or an array of
// exactly three values. Anything else fails with Json naming
// "struct CommandError".
Result<CommandError> parse_command_error(std::string_view text);

// Consumes the poison report (releasing the lock; the mark stays) and gives
// Other with "poisoned lock: another task failed inside".
template <class Poison>
AppError poison_to_app_error(Poison&& poison) {
    std::string text(poison.text());
    { auto released = std::move(poison); }
    return AppError::Other(std::move(text));
}

template <class Poison>
CommandError poisoned_lock_error(Poison&& poison) {
    return to_command_error(poison_to_app_error(std::forward<Poison>(poison)));
}

// A failed join of a blocking-pool task, in the pool's own words.
AppError shell_error_to_app_error(std::string join_error_text);

}  // namespace palvoria
