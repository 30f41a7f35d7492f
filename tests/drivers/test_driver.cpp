// Test driver: runs one piece of the program in a process of its own, so tests
// can look at its standard output, standard error and exit status.
//   start            the log from the environment, the start line, the setup step
//   start-and-wait   the same, then "ready" on stderr and wait for stdin to close
//   log-records      a fixed set of records of our own and of GLib domains
//   log-threads      2 threads x 10,000 lines
//   log-twice        installs the log a second time (must end the process)
//   secrets          set, get and remove of a fresh key; one result line each
#include <glib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/error.h"
#include "core/identity.h"
#include "core/log.h"
#include "secrets/secret_store.h"
#include "setup.h"

using namespace palvoria;

namespace {

void start_line() {
    log_write(LogLevel::Info, kLogTargetRoot, fmt::format("{} v{} indul", kProductName, kVersion));
}

int start(bool wait) {
    install_log_from_env();
    start_line();
    auto state = setup_app();
    if (!state) {
        std::fprintf(stderr, "az alkalmazás beállítása nem sikerült: %s\n",
                     error_message(state.error()).c_str());
        return 101;
    }
    if (wait) {
        std::fprintf(stderr, "ready\n");
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
    }
    return 0;
}

int log_records() {
    install_log_from_env();
    start_line();
    log_write(LogLevel::Debug, "palvoria_admin_lib::commands::nas", "own debug",
              {{"attempt", "1"}, {"code", "119"}});
    log_write(LogLevel::Trace, "palvoria_admin_lib::commands::nas", "own trace");
    log_write(LogLevel::Warn, "palvoria_admin_lib", "own warn");
    log_write(LogLevel::Debug, "other_lib::net", "other debug");
    log_write(LogLevel::Info, "other_lib::net", "other info");
    log_write(LogLevel::Error, "other_lib::net", "other error");
    g_log("ShellTest", G_LOG_LEVEL_MESSAGE, "glib message %d", 1);
    g_log("ShellTest", G_LOG_LEVEL_DEBUG, "glib debug %d", 2);
    g_log("ShellTest", G_LOG_LEVEL_WARNING, "glib warning %d", 3);
    return 0;
}

int log_threads() {
    install_log_from_env();
    const std::string payload(300, 'x');
    auto emit = [&](char name) {
        for (int i = 0; i < 10000; ++i) {
            log_write(LogLevel::Info, "palvoria_admin_lib::threads",
                      fmt::format("thread {} line {} {}", name, i, payload), {{"end", "1"}});
        }
    };
    std::thread a(emit, 'A');
    std::thread b(emit, 'B');
    a.join();
    b.join();
    return 0;
}

std::string outcome(const AppError& e) {
    return fmt::format("err {} {}", error_code(e), error_message(e));
}

int secrets() {
    SecretServiceStore store;
    auto key = Uuid::random_v4();
    auto set = store.set(key, "driver secret");
    std::printf("set: %s\n", set ? "ok" : outcome(set.error()).c_str());
    auto got = store.get(key);
    std::printf("get: %s\n", got ? (*got ? "some" : "none") : outcome(got.error()).c_str());
    auto removed = store.remove(key);
    std::printf("remove: %s\n", removed ? "ok" : outcome(removed.error()).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The locale from the environment, as gtk_init sets it in the program.
    std::setlocale(LC_ALL, "");
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start") return start(false);
    if (mode == "start-and-wait") return start(true);
    if (mode == "log-records") return log_records();
    if (mode == "log-threads") return log_threads();
    if (mode == "secrets") return secrets();
    if (mode == "log-twice") {
        install_log_from_env();
        install_log_from_env();
        return 0;
    }
    std::fprintf(stderr, "unknown mode: %s\n", mode.c_str());
    return 2;
}
