/*
 * Process-wide logging. install_log publishes one Sink, holding a LogFilter parsed from
 * PALVORIA_LOG, through an atomic pointer, and stores the most verbose passing level as a cheap
 * pre-check. log_enabled tests that level first and then the filter's longest-prefix directive.
 * log_write formats a line into a per-thread buffer and writes it to the sink's descriptor under
 * the sink's mutex. Until install_log runs, nothing is written. Installing also tells the GLib
 * routing whether verbose records of outside targets can pass.
 */
#include "core/log.h"
#include "core/quote.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "core/identity.h"
#include "core/log_glib.h"
#include "core/utf8.h"

namespace palvoria {
namespace {

// A level name, or "off" (no level). False when it is neither.
bool parse_level(std::string_view s, std::optional<LogLevel>& out) {
    std::string lower;
    // Lowercasing is ASCII only, so "WARN" and "Warn" both parse.
    for (char c : s) lower.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
    static constexpr std::pair<std::string_view, LogLevel> kNames[] = {
        {"trace", LogLevel::Trace}, {"debug", LogLevel::Debug}, {"info", LogLevel::Info},
        {"warn", LogLevel::Warn},   {"error", LogLevel::Error}};
    for (const auto& [name, level] : kNames) {
        if (lower == name) {
            out = level;
            return true;
        }
    }
    if (lower == "off") {
        // "off" leaves the level empty, which enabled treats as no pass.
        out.reset();
        return true;
    }
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A piece is either a bare level (empty target, matching everything) or target=level with both
// sides trimmed; " nas = trace " gives target "nas" at Trace, and "=info" fails.
std::optional<LogDirective> parse_directive(std::string_view piece) {
    LogDirective d;
    auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
        if (!parse_level(trim(piece), d.level)) return std::nullopt;
        return d;
    }
    std::string_view target = trim(piece.substr(0, eq));
    if (target.empty() || !parse_level(trim(piece.substr(eq + 1)), d.level)) return std::nullopt;
    d.target = std::string(target);
    return d;
}

// The sink: installed once, never freed (records may arrive from any thread
// up to the last instant of the process).
struct Sink {
    LogFilter filter;
    bool colors;
    // The sink never closes this descriptor.
    int fd;
    // Held for a whole line, so lines from different threads do not interleave.
    std::mutex write_mutex;
};

std::atomic<Sink*> g_sink{nullptr};
// Most verbose level that can pass, as int; above kNothing nothing passes.
constexpr int kNothing = 5;
// Stays kNothing until a sink is installed, so log_enabled rejects every level before then.
std::atomic<int> g_min_level{kNothing};

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // A write may take only part of the data, so the loop resumes after the written bytes;
        // EINTR retries.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // output closed or failing: the line is lost, silently
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";

std::string_view level_text(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "TRACE";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return " INFO";
        case LogLevel::Warn: return " WARN";
        case LogLevel::Error: return "ERROR";
    }
    return "?????";
}

std::string_view level_color(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "\x1b[35m";
        case LogLevel::Debug: return "\x1b[34m";
        case LogLevel::Info: return "\x1b[32m";
        case LogLevel::Warn: return "\x1b[33m";
        case LogLevel::Error: return "\x1b[31m";
    }
    return "";
}

}  // namespace

LogFilter LogFilter::defaults() {
    LogFilter f;
    // The empty target passes info everywhere; the library root, as the longer prefix, passes
    // debug for its own targets.
    f.directives_ = {{"", LogLevel::Info}, {std::string(kLogTargetRoot), LogLevel::Debug}};
    return f;
}

LogFilter LogFilter::from_env_value(const char* value) {
    if (value == nullptr) return defaults();
    std::string_view text(value);
    if (!is_valid_utf8(text)) return defaults();
    LogFilter f;
    std::size_t start = 0;
    for (;;) {
        auto comma = text.find(',', start);
        // Pieces are split at commas, and blank pieces are skipped, so "info,," gives one
        // directive.
        std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (!trim(piece).empty()) {
            auto d = parse_directive(piece);
            // One bad piece discards the pieces already parsed as well.
            if (!d) return defaults();
            f.directives_.push_back(std::move(*d));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return f;
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
    const LogDirective* best = nullptr;
    for (const auto& d : directives_) {
        // This is a plain byte-prefix match: directive "palvoria_admin_lib" matches
        // "palvoria_admin_lib::commands::nas".
        if (target.substr(0, d.target.size()) != d.target) continue;
        // The longest target wins; among equal ones the later directive.
        if (!best || d.target.size() >= best->target.size()) best = &d;
    }
    // A best directive of "off" fails; otherwise the record passes when it is at least as severe,
    // so Warn passes an info directive.
    return best && best->level && level >= *best->level;
}

std::optional<LogLevel> LogFilter::max_level() const {
    std::optional<LogLevel> out;
    for (const auto& d : directives_) {
        // Levels are ordered Trace first, so the smallest is the most verbose.
        if (d.level && (!out || *d.level < *out)) out = d.level;
    }
    return out;
}

bool LogFilter::verbose_outside(std::string_view own_root) const {
    for (const auto& d : directives_) {
        bool inside_own = d.target.size() >= own_root.size() &&
                          std::string_view(d.target).substr(0, own_root.size()) == own_root;
        // The empty target counts as outside unless own_root is empty, so "info" alone gives false
        // and "debug" gives true; off directives never count.
        if (!inside_own && d.level && *d.level <= LogLevel::Debug) return true;
    }
    return false;
}

bool colors_from_env(const char* no_color) {
    // Unset or empty keeps colours on; a non-empty valid UTF-8 value turns them off, and an
    // invalid one leaves them on.
    if (no_color == nullptr || no_color[0] == '\0') return true;
    return !is_valid_utf8(no_color);
}

std::string log_quote(std::string_view text) { return quote_escaped(text); }

void format_log_line(std::string& out, std::int64_t unix_seconds, std::uint32_t micros,
                     LogLevel level, std::string_view target, std::string_view message,
                     std::initializer_list<LogField> fields, bool colors) {
    std::tm tm{};
    auto t = static_cast<std::time_t>(unix_seconds);
    // Uses UTC, matching the trailing Z.
    gmtime_r(&t, &tm);
    auto it = std::back_inserter(out);
    if (colors) out += kDim;
    // For example, seconds 0 and micros 5 give 1970-01-01T00:00:00.000005Z.
    fmt::format_to(it, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    if (colors) out += kReset;
    out.push_back(' ');
    if (colors) out += level_color(level);
    // Level texts are padded to five characters so the columns line up.
    out += level_text(level);
    if (colors) out += kReset;
    out.push_back(' ');
    if (colors) out += kDim;
    out += target;
    out.push_back(':');
    if (colors) out += kReset;
    out.push_back(' ');
    out += message;
    for (const auto& f : fields) {
        out.push_back(' ');
        out += f.name;
        out.push_back('=');
        // Field values are written raw; callers quote them with log_quote.
        out += f.value;
    }
    out.push_back('\n');
}

void install_log(LogFilter filter, bool colors, int fd) {
    auto* sink = new Sink{std::move(filter), colors, fd, {}};
    Sink* expected = nullptr;
    // Only one sink is published even when installs race; the losing sink is deleted before the
    // process exits.
    if (!g_sink.compare_exchange_strong(expected, sink)) {
        delete sink;
        std::fprintf(stderr,
                     "the global default log subscriber could not be set: a global default "
                     "has already been set (%s:%d)\n",
                     __FILE__, __LINE__);
        std::exit(101);
    }
    auto max = sink->filter.max_level();
    // Stored only after the sink is published; until then the pre-check rejects every level.
    g_min_level.store(max ? static_cast<int>(*max) : kNothing);
    install_glib_log_routing(sink->filter.verbose_outside(kLogTargetRoot));
}

void install_log_from_env() {
    // A closed standard output must cost a lost line, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    install_log(LogFilter::from_env_value(std::getenv("PALVORIA_LOG")),
                colors_from_env(std::getenv("NO_COLOR")), STDOUT_FILENO);
}

bool log_enabled(LogLevel level, std::string_view target) {
    // A relaxed load is enough for this early rejection; the acquire load of g_sink makes the
    // sink's fields visible.
    if (static_cast<int>(level) < g_min_level.load(std::memory_order_relaxed)) return false;
    Sink* sink = g_sink.load(std::memory_order_acquire);
    return sink && sink->filter.enabled(level, target);
}

void log_write(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
    if (!log_enabled(level, target)) return;
    // Non-null here, since log_enabled just found the sink and nothing here resets the pointer.
    Sink* sink = g_sink.load(std::memory_order_acquire);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Reused per thread to avoid an allocation per line; formatting happens before the lock is
    // taken.
    thread_local std::string buffer;
    buffer.clear();
    format_log_line(buffer, now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec / 1000), level,
                    target, message, fields, sink->colors);
    std::lock_guard lock(sink->write_mutex);
    write_all(sink->fd, buffer);
}

}  // namespace palvoria
