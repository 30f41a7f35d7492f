#pragma once
// The process-wide log: one text line per record on standard output, filtered
// by the directives of PALVORIA_LOG. Targets are explicit constants per source
// file, rooted at "palvoria_admin_lib" (e.g. "palvoria_admin_lib::commands::nas").

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvoria {

// From most to least verbose.
enum class LogLevel { Trace, Debug, Info, Warn, Error };

struct LogField {
    std::string_view name;
    std::string value;  // written as it is: use log_quote() where the value is a quoted text
};

// One directive: a level for every target that begins with `target` (the empty
// target matches all). No level means "off".
struct LogDirective {
    std::string target;
    std::optional<LogLevel> level;
};

class LogFilter {
public:
    // "info,palvoria_admin_lib=debug"
    static LogFilter defaults();
    // The filter for a PALVORIA_LOG value; nullptr when the variable is unset.
    // Unset, not UTF-8, or any directive that does not parse: the defaults.
    // Empty or only commas: no directives, nothing passes.
    static LogFilter from_env_value(const char* value);

    // The directive with the longest matching target decides; no match, no pass.
    bool enabled(LogLevel level, std::string_view target) const;
    // The most verbose level any directive lets through; none when nothing passes.
    std::optional<LogLevel> max_level() const;
    // Whether a debug or trace record of a target outside our own code can pass
    // (GLib drops such records before they reach us unless told otherwise).
    bool verbose_outside(std::string_view own_root) const;

    const std::vector<LogDirective>& directives() const { return directives_; }

private:
    std::vector<LogDirective> directives_;
};

// NO_COLOR (nullptr when unset): colours stay on unless it holds a non-empty
// UTF-8 value.
bool colors_from_env(const char* no_color);

// Appends one complete line (newline included) to `out`.
void format_log_line(std::string& out, std::int64_t unix_seconds, std::uint32_t micros,
                     LogLevel level, std::string_view target, std::string_view message,
                     std::initializer_list<LogField> fields, bool colors);

// A text as a quoted field value: "…" with \" \\ and control characters escaped.
std::string log_quote(std::string_view text);

// Reads PALVORIA_LOG and NO_COLOR and installs the sink on standard output;
// also routes GLib's log records (GTK, WebKit, …) through the same filter,
// under their log domain as target. Fatal (stderr, exit 101) if a sink is
// already installed.
void install_log_from_env();

// The same with explicit settings and output (a file descriptor).
void install_log(LogFilter filter, bool colors, int fd);

// Cheap check before formatting anything.
bool log_enabled(LogLevel level, std::string_view target);

void log_write(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

}  // namespace palvoria
