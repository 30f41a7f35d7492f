#pragma once
// The process-wide log: one text line per record on standard output, filtered
// by the directives of PALVORIA_LOG. Targets are explicit constants per source
// file, rooted at "palvoria_admin_lib" (e.g. "palvoria_admin_lib::commands::nas").

#include <initializer_list>
#include <string>
#include <string_view>

namespace palvoria {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

struct LogField {
    std::string_view name;
    std::string value;  // written as it is: quote it yourself where the format wants quotes
};

// Reads PALVORIA_LOG and NO_COLOR and installs the sink; also routes GLib's
// structured log records (GTK, WebKit, …) through the same filter. Fatal
// (stderr, exit 101) if a sink is already installed.
void install_log_from_env();

// Cheap check before formatting anything.
bool log_enabled(LogLevel level, std::string_view target);

void log_write(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

}  // namespace palvoria
