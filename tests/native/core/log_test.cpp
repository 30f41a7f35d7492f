/*
 * Checks the logger: the PALVORIA_LOG filter, the NO_COLOR switch, the exact line layout, and the
 * behaviour of whole processes. Unit tests call LogFilter, colors_from_env, format_log_line and
 * log_quote directly. The LogProcess tests start the test driver as a child with a chosen
 * environment, so each case installs the logger in a fresh process, and then inspect its standard
 * output and error. lines_of and messages_of split that output, and messages_of keeps what follows
 * the first colon-space of each line.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "support/child_process.h"
#include "support/driver.h"

namespace palvoria {
namespace {

using test::run_child;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The message part of each line: what follows "<target>: ".
std::vector<std::string> messages_of(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : lines_of(text)) {
        // Targets use double colons without a following space and the timestamp has none either,
        // so the first colon-space ends the target; a line without one is kept whole.
        auto colon = line.find(": ");
        out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return out;
}

// Unset or invalid UTF-8 gives the defaults: own targets at debug, others at info. A value that is
// empty or only commas enables nothing. A directive that does not parse, such as the level loud or
// the bare word nonsense, discards the whole value and the defaults apply. A target directive
// reaches sub-targets, and names match ignoring case and surrounding spaces.
TEST(LogFilter, DirectivesFromTheEnvironmentValue) {
    struct Record {
        LogLevel level;
        std::string target;
    };
    const Record own_debug{LogLevel::Debug, "palvoria_admin_lib::commands::nas"};
    const Record own_info{LogLevel::Info, "palvoria_admin_lib"};
    const Record other_debug{LogLevel::Debug, "Gtk"};
    const Record other_info{LogLevel::Info, "Gtk"};
    const Record other_warn{LogLevel::Warn, "WebKit"};
    struct Case {
        const char* value;
        std::vector<bool> passes;  // own_debug, own_info, other_debug, other_info, other_warn
    };
    const Case cases[] = {
        {nullptr, {true, true, false, true, true}},
        {"warn", {false, false, false, false, true}},
        {"", {false, false, false, false, false}},
        {",,,", {false, false, false, false, false}},
        {"info,palvoria_admin_lib=loud", {true, true, false, true, true}},
        {"debug,nonsense", {true, true, false, true, true}},
        {"palvoria_admin_lib=off,info", {false, false, false, true, true}},
        {"trace,palvoria_admin_lib::commands=warn", {false, true, true, true, true}},
        {"WARN, Gtk=Debug ,", {false, false, true, true, true}},
        {"\xff\xfe", {true, true, false, true, true}},  // not UTF-8: defaults
    };
    const Record records[] = {own_debug, own_info, other_debug, other_info, other_warn};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        auto filter = LogFilter::from_env_value(c.value);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(filter.enabled(records[i].level, records[i].target), c.passes[i]) << "record " << i;
        }
    }
}

// max_level is the most verbose level any directive allows, and nullopt when everything is off;
// error,x=trace gives Trace. verbose_outside is false for the defaults, which hold other targets
// at info, and true once a global debug lets them through.
TEST(LogFilter, MaxLevelAndVerbosityOutsideOwnCode) {
    EXPECT_EQ(LogFilter::defaults().max_level(), LogLevel::Debug);
    EXPECT_FALSE(LogFilter::defaults().verbose_outside("palvoria_admin_lib"));
    EXPECT_EQ(LogFilter::from_env_value("").max_level(), std::nullopt);
    EXPECT_EQ(LogFilter::from_env_value("palvoria_admin_lib=off").max_level(), std::nullopt);
    EXPECT_EQ(LogFilter::from_env_value("error,x=trace").max_level(), LogLevel::Trace);
    EXPECT_TRUE(LogFilter::from_env_value("debug").verbose_outside("palvoria_admin_lib"));
}

// Colours stay on when NO_COLOR is unset, empty or not valid UTF-8, and go off for any other text,
// even false.
TEST(LogColors, OnUnlessNoColorHoldsText) {
    EXPECT_TRUE(colors_from_env(nullptr));
    EXPECT_TRUE(colors_from_env(""));
    EXPECT_FALSE(colors_from_env("1"));
    EXPECT_FALSE(colors_from_env("false"));
    EXPECT_TRUE(colors_from_env("\xff"));
}

// The timestamp is seconds plus six digits of microseconds in UTC. Levels are right-aligned to
// five characters, fields follow the message as key=value separated by spaces, and each line ends
// in a newline.
TEST(LogLine, ExactLayoutWithAndWithoutColours) {
    std::string plain;
    format_log_line(plain, 1740824430, 0, LogLevel::Info, "palvoria_admin_lib", "adatbázis megnyitva",
                    {{"path", log_quote("/tmp/a \"b\"/palvoria-admin.db")}}, false);
    EXPECT_EQ(plain,
              "2025-03-01T10:20:30.000000Z  INFO palvoria_admin_lib: adatbázis megnyitva "
              "path=\"/tmp/a \\\"b\\\"/palvoria-admin.db\"\n");

    // format_log_line appends to the string it is given, so four calls give four lines in order.
    std::string levels;
    for (auto level : {LogLevel::Trace, LogLevel::Debug, LogLevel::Warn, LogLevel::Error}) {
        format_log_line(levels, 0, 42, level, "t", "m", {{"a", "1"}, {"b", "2"}}, false);
    }
    EXPECT_EQ(levels,
              "1970-01-01T00:00:00.000042Z TRACE t: m a=1 b=2\n"
              "1970-01-01T00:00:00.000042Z DEBUG t: m a=1 b=2\n"
              "1970-01-01T00:00:00.000042Z  WARN t: m a=1 b=2\n"
              "1970-01-01T00:00:00.000042Z ERROR t: m a=1 b=2\n");

    // With colours on, the timestamp and target are dimmed and ERROR is red, and each span is
    // closed with a reset sequence.
    std::string coloured;
    format_log_line(coloured, 0, 999999, LogLevel::Error, "x::y", "boom", {}, true);
    EXPECT_EQ(coloured,
              "\x1b[2m1970-01-01T00:00:00.999999Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mx::y:\x1b[0m boom\n");
}

TEST(LogLine, QuotedFieldValues) {
    EXPECT_EQ(log_quote("plain"), "\"plain\"");
    EXPECT_EQ(log_quote("a\\b\"c"), "\"a\\\\b\\\"c\"");
    EXPECT_EQ(log_quote("line\nnext\ttab\x01"), "\"line\\nnext\\ttab\\u{1}\"");
    EXPECT_EQ(log_quote("áé"), "\"áé\"");
}

// Every line a child writes must match this layout: the timestamp, a five-wide level, a target
// without spaces, then the message.
const std::regex kLineShape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ( INFO|DEBUG|TRACE| WARN|ERROR) \S+: .*)");

// The child's log-records command emits a fixed set of own, other-target and GLib records, and
// each case lists the messages that must appear, in order. G_MESSAGES_DEBUG is left unset, so glib
// debug 2 shows only when ShellTest=debug allows it. Standard error must stay empty.
TEST(LogProcess, PalvoriaLogDecidesWhatIsWritten) {
    struct Case {
        std::optional<std::string> value;
        std::vector<std::string> messages;
    };
    const std::string start = "Palvoria Admin v1.2.0 indul";
    const Case cases[] = {
        {std::nullopt,
         {start, "own debug attempt=1 code=119", "own warn", "other info", "other error", "glib message 1",
          "glib warning 3"}},
        {"warn", {"own warn", "other error", "glib warning 3"}},
        {"", {}},
        {",,,", {}},
        {"info,verbose=loud",
         {start, "own debug attempt=1 code=119", "own warn", "other info", "other error", "glib message 1",
          "glib warning 3"}},
        {"palvoria_admin_lib=off,info", {"other info", "other error", "glib message 1", "glib warning 3"}},
        {"palvoria_admin_lib=error,ShellTest=debug",
         {"glib message 1", "glib debug 2", "glib warning 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "(unset)");
        auto r = run_child({test::driver_path(), "log-records"},
                           {{"PALVORIA_LOG", c.value}, {"NO_COLOR", "1"}, {"G_MESSAGES_DEBUG", std::nullopt}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(messages_of(r.out), c.messages);
        EXPECT_EQ(r.err, "");
        for (const auto& line : lines_of(r.out)) EXPECT_TRUE(std::regex_match(line, kLineShape)) << line;
    }
}

TEST(LogProcess, NoColorSwitchesEscapesOff) {
    struct Case {
        std::optional<std::string> no_color;
        bool escapes;
    };
    // Standard output is a pipe here: colours do not depend on it.
    const Case cases[] = {{std::nullopt, true}, {"", true}, {"1", false}, {"yes please", false}};
    // Any non-empty NO_COLOR turns escape sequences off whatever its text, and the child still
    // writes seven lines either way.
    for (const auto& c : cases) {
        auto r = run_child({test::driver_path(), "log-records"},
                           {{"PALVORIA_LOG", std::nullopt}, {"NO_COLOR", c.no_color}});
        ASSERT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.escapes) << r.out;
        EXPECT_EQ(lines_of(r.out).size(), 7u);
    }
}

// Two threads each write 10000 long lines. Every line must be whole, and each thread's numbers
// must arrive in order, which fails if two writes mix within a line.
TEST(LogProcess, TwoThreadsNeverInterleave) {
    auto r = run_child({test::driver_path(), "log-threads"},
                       {{"PALVORIA_LOG", std::nullopt}, {"NO_COLOR", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::regex shape(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO palvoria_admin_lib::threads: thread ([AB]) line (\d+) x{300} end=1)");
    std::map<std::string, int> next{{"A", 0}, {"B", 0}};
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 20000u);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        // next counts separately for each thread, so the numbers must run 0, 1, 2 and so on for A
        // and for B independently.
        EXPECT_EQ(std::stoi(m[2].str()), next[m[1].str()]++);
    }
    EXPECT_EQ(next["A"], 10000);
    EXPECT_EQ(next["B"], 10000);
}

// Installing the logger a second time must end the child with exit code 101 and a message on
// standard error, with nothing on standard output.
TEST(LogProcess, SecondInstallEndsTheProcess) {
    auto r = run_child({test::driver_path(), "log-twice"}, {});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("the global default log subscriber could not be set"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace palvoria
