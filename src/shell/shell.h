#pragma once
// Our webview shell on GTK 3 + WebKitGTK: the window "main" with one web
// view, our own scheme serving the embedded files, the command bridge with
// its permission check, and the plugins.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "app_state.h"
#include "commands/registry.h"
#include "core/result.h"
#include "shell/context.h"

namespace palvoria {

using SetupHook = std::function<Result<std::shared_ptr<AppState>>()>;
// Runs on a worker thread; GTK work goes through dispatch_to_main.
using PluginHandler = std::function<void(CommandCall call)>;
using InvokeHandler = std::function<bool(CommandCall& call, const std::shared_ptr<AppState>& state)>;

struct Plugin {
    std::string name;
    std::vector<std::pair<std::string, PluginHandler>> commands;  // command name → handler
    // Run once with the application context before the shell is built; an
    // error there is a start-up failure. Empty: nothing to set up.
    std::function<Result<void>(const AppContext& context)> init = {};
};

// Stands in for the user in front of a native file dialog: the chosen paths,
// or none when the dialog was cancelled. `save` tells a save dialog.
using DialogAnswerer = std::function<std::optional<std::vector<std::string>>(bool save)>;

struct ShellOptions {
    std::string data_dir;  // empty: <user data dir>/<identifier>
    bool ephemeral = false;
    bool controlled_by_automation = false;
    // The end-to-end test program only: replaces the context's "updater"
    // section (its fake update server and throwaway key). run() sets none.
    std::optional<Json> updater_section;
    // The end-to-end test program only: answers native open and save dialogs
    // in place of the GTK dialog (paths, or none for "cancelled"). run() sets none.
    DialogAnswerer dialog_answerer;
    // Called once the web context and the view exist, before the page loads.
    std::function<void(WebKitWebContext*, WebKitWebView*, GtkWindow*)> on_view_created;
};

struct ShellCore;

class Shell {
public:
    Shell(AppContext context, ShellOptions options = {});
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    void set_setup(SetupHook hook);
    void add_plugin(Plugin plugin);
    void set_invoke_handler(InvokeHandler handler);

    // Creates the window and the view, runs the setup hook, then loads the
    // start page. The error text of a failed setup, else empty. GTK must be
    // initialised; call on the GTK thread.
    std::string start();

    GtkWindow* window() const;
    WebKitWebView* web_view() const;
    std::shared_ptr<AppState> state() const;
    const std::string& website_data_dir() const;

private:
    std::shared_ptr<ShellCore> core_;
};

// The WebKit feature with which a frame is composited only where it changed;
// the shell turns it on.
inline constexpr const char* kCompositeDamageOnly = "UseDamagingInformationForCompositing";

// The window of the running shell (GTK thread), for dialogs' parents.
GtkWindow* shell_main_window();

}  // namespace palvoria
