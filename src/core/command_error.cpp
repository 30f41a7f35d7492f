// TEMPORARY minimal version; see command_error.h.
#include "core/command_error.h"

namespace palvoria {

CommandError to_command_error(const AppError& error) {
    return CommandError{std::string(error_code(error)), error_message(error), error_detail(error)};
}

Json to_invoke_error(CommandError error) {
    Json out = Json::object();
    out["code"] = std::move(error.code);
    out["message"] = std::move(error.message);
    out["detail"] = error.detail ? Json(std::move(*error.detail)) : Json(nullptr);
    return out;
}

}  // namespace palvoria
