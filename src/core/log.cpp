// Placeholder until the real sink lands: records are dropped.
#include "core/log.h"

namespace palvoria {
void install_log_from_env() {}
bool log_enabled(LogLevel, std::string_view) { return false; }
void log_write(LogLevel, std::string_view, std::string_view, std::initializer_list<LogField>) {}
}  // namespace palvoria
