/*
 * Sends GLib's structured log records into the process log. writer picks out the GLIB_DOMAIN and
 * MESSAGE fields, maps the GLib flags to a LogLevel, and logs with the domain as target.
 * install_glib_log_routing registers writer once per process.
 */
#include "core/log_glib.h"

#include <glib.h>

#include <mutex>
#include <string>
#include <string_view>

#include "core/log.h"

namespace palvoria {
namespace {

LogLevel level_of(GLogLevelFlags flags) {
    // Checked from most severe down, so a record with several flags takes the most severe; debug
    // and anything unmatched become Debug.
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return LogLevel::Error;
    if (flags & G_LOG_LEVEL_WARNING) return LogLevel::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return LogLevel::Info;
    return LogLevel::Debug;
}

std::string_view field_text(const GLogField& f) {
    if (f.value == nullptr) return {};
    const char* p = static_cast<const char*>(f.value);
    // A negative length marks a NUL-terminated value.
    return f.length < 0 ? std::string_view(p) : std::string_view(p, static_cast<std::size_t>(f.length));
}

GLogWriterOutput writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                        gpointer) noexcept {
    try {
        std::string_view domain;
        std::string_view message;
        for (gsize i = 0; i < n_fields; ++i) {
            std::string_view key = fields[i].key;
            if (key == "GLIB_DOMAIN") domain = field_text(fields[i]);
            if (key == "MESSAGE") message = field_text(fields[i]);
        }
        // Records without a domain come from the application's own GLib use.
        std::string target = domain.empty() ? std::string("glib") : std::string(domain);
        LogLevel level = level_of(flags);
        // Filtered by the same directives as our own records.
        if (log_enabled(level, target)) log_write(level, target, message);
    } catch (...) {
        // A log record is never worth a crash inside GLib.
    }
    // Reported as handled even when filtered out, so GLib does not write the record itself.
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void install_glib_log_routing(bool verbose) {
    static std::once_flag once;
    std::call_once(once, [verbose] {
        g_log_set_writer_func(writer, nullptr, nullptr);
        if (verbose) g_log_set_debug_enabled(TRUE);
    });
}

}  // namespace palvoria
