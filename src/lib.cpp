/*
 * Starts the whole program: logging, the generated context, the plugins, GTK and the shell. It
 * then runs the GTK main loop and ends the process itself with std::_Exit. The generated context
 * is built on a separate thread only to get an 8 MiB stack, and the caller waits for that thread.
 * Plugins are initialised against the context before GTK starts. A failure along the way is
 * printed to stderr and ends the process with status 101.
 */
#include "lib.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "commands/registry.h"
#include "core/identity.h"
#include "core/log.h"
#include "setup.h"
#include "shell/plugins.h"
#include "shell/shell.h"
#include "shell/updater_plugin.h"

namespace palvoria {

namespace {

constexpr std::string_view kLogTarget = "palvoria_admin_lib";
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// std::_Exit runs no destructors or atexit handlers, so stderr is flushed first, and the source
// line is printed with the message.
[[noreturn]] void fatal(const std::string& message, int line) {
    std::fprintf(stderr, "%s (src/lib.cpp:%d)\n", message.c_str(), line);
    std::fflush(stderr);
    std::_Exit(101);
}

// What run() registers with the shell, in this order.
struct Registrations {
    SetupHook setup;
    std::vector<Plugin> plugins;
    InvokeHandler invoke;
};

struct ContextJob {
    EmbeddedFiles files;
    AppContext context;
    bool failed = false;
};

// The job lives in this frame and the thread writes into it; pthread_join returns before the job
// is read.
AppContext build_context_on_big_stack(EmbeddedFiles files) {
    ContextJob job{files, {}, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<ContextJob*>(p);
            pthread_setname_np(pthread_self(), "gen-context");
            // An exception must not leave the thread function, so it is caught here and only
            // recorded in failed.
            try {
                j->context = build_generated_context(j->files);
            } catch (...) {
                j->failed = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)), __LINE__);
    pthread_join(thread, nullptr);
    if (job.failed) {
        std::fprintf(stderr, "the generated context failed during its creation\n");
        std::_Exit(101);
    }
    return std::move(job.context);
}

}  // namespace

void run() { run_with(ShellOptions{}); }

void run_with(const ShellOptions& options) {
    install_log_from_env();
    log_write(LogLevel::Info, kLogTarget, fmt::format("{} v{} indul", kProductName, kVersion));
    capture_executable_path();

    Registrations reg;
    reg.setup = setup_app;
    reg.plugins.push_back(dialog_plugin(options.dialog_answerer));
    reg.plugins.push_back(updater_plugin());
    reg.plugins.push_back(process_plugin());
    reg.invoke = invoke_handler;

    AppContext context = build_context_on_big_stack(embedded_web_files());
    // The section is applied before the plugin init loop, so the updater plugin sees the
    // test-supplied section.
    if (options.updater_section) context.plugin_settings["updater"] = *options.updater_section;

    for (const auto& plugin : reg.plugins) {
        if (!plugin.init) continue;
        // Each plugin with an init hook runs it in registration order, and the first failure stops
        // start-up.
        if (auto ready = plugin.init(context); !ready)
            fatal(fmt::format("az alkalmazás futtatása nem sikerült: a(z) {} bővítmény nem indult: {}", plugin.name,
                              error_message(ready.error())),
                  __LINE__);
    }

    if (!gtk_init_check(nullptr, nullptr))
        fatal("az alkalmazás futtatása nem sikerült: a grafikus felület nem érhető el", __LINE__);
    // The shell is never deleted: the process ends through std::_Exit, so no destructor would run
    // anyway.
    auto* shell = new Shell(context, options);  // lives until the process ends
    // The app and resources plugins are added before the registered ones.
    shell->add_plugin(app_plugin(context));
    shell->add_plugin(resources_plugin());
    shell->set_setup(std::move(reg.setup));
    for (auto& plugin : reg.plugins) shell->add_plugin(std::move(plugin));
    shell->set_invoke_handler(std::move(reg.invoke));

    if (std::string error = shell->start(); !error.empty()) {
        std::fprintf(stderr, "application set-up failed: %s\n", error.c_str());
        std::fflush(stderr);
        std::_Exit(101);
    }
    // This returns only when the GTK loop stops; stdout is then flushed by hand because std::_Exit
    // need not flush it.
    gtk_main();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace palvoria
