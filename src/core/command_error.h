#pragma once
// TEMPORARY minimal version so the dispatcher compiles; the full one
// (serialisation, reading back, poison conversions) replaces this file.

#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"

namespace palvoria {

struct CommandError {
    std::string code;
    std::string message;
    std::optional<std::string> detail;
};

CommandError to_command_error(const AppError& error);
Json to_invoke_error(CommandError error);

}  // namespace palvoria
