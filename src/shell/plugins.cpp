/*
 * Provides the built-in command plugins: app constants, closing resources, file dialogs and
 * restarting the process. It also holds the process-wide resource table. A dialog call reads its
 * options on the calling thread. It is then either answered at once through a DialogAnswerer, or a
 * native chooser is posted to the GTK thread. That chooser's response handler owns the call and
 * grants the chosen paths before resolving it. Restart depends on capture_executable_path having
 * run first; without it the path is empty and restart rejects.
 */
#include "shell/plugins.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "core/file_names.h"
#include "core/path_grants.h"
#include "shell/main_thread.h"

namespace palvoria {

namespace {

// Empty until capture_executable_path fills it; restart treats an empty path as unknown.
std::string g_executable;
std::vector<std::string> g_arguments;  // without argv[0]

void answer_constant(CommandCall call, Json value) { call.reply.resolve(std::move(value)); }

// Reads the optional "options" object of a dialog call.
struct DialogOptions {
    std::optional<std::string> title, default_path;
    bool multiple = false, directory = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

// Without "options" the defaults are returned. A malformed field throws ArgsError, which
// show_dialog turns into a rejection. A present, non-null "filters" must be an array of {name,
// extensions}.
DialogOptions read_dialog_options(const CommandCall& call) {
    Args args(call.name, &call.args, nullptr);
    DialogOptions out;
    std::optional<Json> options = args.opt_object("options");
    if (!options) return out;
    Args o(call.name, &options, nullptr);
    out.title = o.opt_string("title");
    out.default_path = o.opt_string("defaultPath");
    out.multiple = o.opt_boolean("multiple").value_or(false);
    out.directory = o.opt_boolean("directory").value_or(false);
    if (options->contains("filters") && !(*options)["filters"].is_null()) {
        for (const Json& f : o.array("filters")) {
            // Args reads through a pointer to an optional Json, so each filter element is copied
            // into one.
            std::optional<Json> filter = f;
            Args fa(call.name, &filter, nullptr);
            out.filters.emplace_back(fa.string("name"), fa.strings("extensions"));
        }
    }
    return out;
}

void add_filters(GtkFileChooser* chooser, const DialogOptions& o) {
    for (const auto& [name, extensions] : o.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name.c_str());
        // Each extension becomes a glob; for example, ["png","jpg"] gives the patterns "*.png" and
        // "*.jpg".
        for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

struct PendingDialog {
    CommandCall call;
    bool multiple = false;
    bool save = false;
};

// The one way a dialog's outcome reaches the page: the chosen paths are
// granted for their use first, so a command the page calls with one of them
// right after finds it granted.
void finish_dialog(PendingDialog& pending, const std::optional<std::vector<std::string>>& chosen) {
    // A cancel answers null. An accepted single selection answers its first path, or null if none
    // came back. A multiple selection answers the array. Save grants Write, open grants Read.
    Json answer = nullptr;
    if (chosen) {
        Json paths = Json::array();
        for (const std::string& path : *chosen) {
            path_grants().grant(path, pending.save ? GrantUse::Write : GrantUse::Read);
            paths.push_back(path);
        }
        if (pending.multiple)
            answer = std::move(paths);
        else if (!paths.empty())
            answer = paths.front();
    }
    pending.call.reply.resolve(std::move(answer));
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes ownership of the PendingDialog allocated just before the signal was connected, and
    // frees it when the handler returns.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen.emplace();
        // GTK returns a list it hands over along with every string. Each string is freed after
        // copying, then the list itself.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* it = files; it; it = it->next) {
            chosen->emplace_back(static_cast<const char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(files);
    }
    // Drops the reference returned by gtk_file_chooser_native_new.
    g_object_unref(dialog);
    finish_dialog(*pending, chosen);
}

void show_dialog(CommandCall call, bool save, const DialogAnswerer& answerer) {
    DialogOptions options;
    try {
        options = read_dialog_options(call);
    } catch (const ArgsError& e) {
        call.reply.reject_text(e.what());
        return;
    }
    // With an answerer, no dialog is shown and the call is answered synchronously with whatever
    // the answerer returns for this mode.
    if (answerer) {
        // Multiple selection is honoured only for open; save always yields one path.
        PendingDialog pending{std::move(call), options.multiple && !save, save};
        finish_dialog(pending, answerer(save));
        return;
    }
    // Looked up here, on the worker: a default path on a slow or gone mount
    // must not stall the GTK thread.
    std::error_code ec;
    const bool default_is_directory =
        !save && options.default_path && std::filesystem::is_directory(*options.default_path, ec);
    auto pending = std::make_unique<PendingDialog>(PendingDialog{std::move(call), options.multiple && !save, save});
    // std::function needs a copyable callable, so the unique_ptr is turned into a shared_ptr
    // before capture.
    dispatch_to_main([pending = std::shared_ptr<PendingDialog>(pending.release()), options, save,
                      default_is_directory]() mutable {
        const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                            : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
        const std::string title = options.title.value_or(save ? "Save" : "Open");
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(title.c_str(), shell_main_window(), action, nullptr, nullptr);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, pending->multiple);
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        add_filters(chooser, options);
        if (options.default_path) {
            std::filesystem::path p(*options.default_path);
            if (save) {
                if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                // The name may come from a server: offered as one safe component.
                gtk_file_chooser_set_current_name(chooser, safe_file_name(p.filename().string()).c_str());
            } else if (default_is_directory) {
                // A directory default opens the chooser inside it. Any other path is preselected
                // as a file through set_filename.
                gtk_file_chooser_set_current_folder(chooser, p.c_str());
            } else {
                gtk_file_chooser_set_filename(chooser, p.c_str());
            }
        }
        // The response handler owns the call from here.
        auto* owned = new PendingDialog{std::move(pending->call), pending->multiple, save};
        g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), owned);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

}  // namespace

// Ids come from an incrementing counter under the mutex; each entry keeps the resource with its
// type.
std::uint32_t ResourceTable::add_typed(std::shared_ptr<void> resource, std::type_index type) {
    std::lock_guard lock(mutex_);
    const std::uint32_t rid = next_++;
    items_.emplace(rid, Entry{std::move(resource), type});
    return rid;
}

// False when the id was never issued or is already closed; resources.close reports that as an
// invalid id.
bool ResourceTable::close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    return items_.erase(rid) > 0;
}

ResourceTable& resources() {
    // Allocated once and never destroyed.
    static ResourceTable* table = new ResourceTable;
    return *table;
}

void capture_executable_path() {
    std::error_code ec;
    // On failure the executable stays empty, which makes restart reject.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) g_executable = p.string();
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    // /proc/self/cmdline is NUL-separated. argv[0] is dropped because restart passes the
    // executable path in its place.
    for (std::string arg; std::getline(in, arg, '\0');) argv.push_back(std::move(arg));
    if (!argv.empty()) g_arguments.assign(argv.begin() + 1, argv.end());
}

const std::string& executable_path() { return g_executable; }
const std::vector<std::string>& executable_arguments() { return g_arguments; }

Plugin app_plugin(const AppContext& context) {
    Plugin p{"app", {}};
    // Each value is copied from the context when the plugin is built and answered unchanged.
    p.commands.emplace_back("version", [v = context.package.version](CommandCall c) { answer_constant(std::move(c), v); });
    p.commands.emplace_back("name", [n = context.package.name](CommandCall c) { answer_constant(std::move(c), n); });
    p.commands.emplace_back("identifier",
                            [i = context.identifier](CommandCall c) { answer_constant(std::move(c), i); });
    return p;
}

Plugin resources_plugin() {
    Plugin p{"resources", {}};
    p.commands.emplace_back("close", [](CommandCall call) {
        std::uint32_t rid = 0;
        try {
            // u32 throws ArgsError for a missing or non-u32 "rid", which becomes a rejection.
            rid = Args(call.name, &call.args, nullptr).u32("rid");
        } catch (const ArgsError& e) {
            call.reply.reject_text(e.what());
            return;
        }
        if (!resources().close(rid))
            call.reply.reject_text(fmt::format("resource id {} is invalid", rid));
        else
            call.reply.resolve(nullptr);
    });
    return p;
}

Plugin dialog_plugin(DialogAnswerer answerer) {
    Plugin p{"dialog", {}};
    p.commands.emplace_back("open", [answerer](CommandCall call) { show_dialog(std::move(call), false, answerer); });
    p.commands.emplace_back("save", [answerer](CommandCall call) { show_dialog(std::move(call), true, answerer); });
    return p;
}

Plugin process_plugin() {
    Plugin p{"process", {}};
    p.commands.emplace_back("restart", [](CommandCall call) {
        const std::string& exe = executable_path();
        if (exe.empty()) {
            call.reply.reject_text("the executable path is unknown");
            return;
        }
        // execv takes a nullptr-terminated char* array. The strings live in globals, so the
        // pointers stay valid across the call.
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& arg : executable_arguments()) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // exec drops the stdio buffers: whatever the program has written to
        // stdout (the log's last lines among it) goes out first.
        std::fflush(stdout);
        // A null stream flushes every open output stream, not just stdout.
        std::fflush(nullptr);
        execv(exe.c_str(), argv.data());
        // execv returns only on failure, so this rejection with errno is the one answer the call
        // can get here. On success the process image is replaced and this call is never answered.
        call.reply.reject_text(fmt::format("restart failed: {}", std::strerror(errno)));
    });
    return p;
}

}  // namespace palvoria
