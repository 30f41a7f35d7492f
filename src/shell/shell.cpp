/*
 * Builds a GTK window holding one WebKit view, serves the app's embedded files and parked replies
 * from its own URI scheme, and carries command calls between the page and native code. ShellCore
 * is the state shared by the GTK thread and worker threads: a bridge message arrives in
 * on_script_message, moves to the worker pool, is parsed and checked against the ACL in
 * handle_message, and goes to a plugin handler or the invoke handler. Answers and channel messages
 * travel back through post, which hops to the GTK thread, and deliver, which queues them in the
 * outbox that calls into the page. A generation counter, bumped when a load commits or the web
 * process ends, lets answers meant for an old page be dropped. add_plugin and set_invoke_handler
 * fill members that workers read without a lock, so they belong before start, which must run on
 * the GTK thread.
 */
#include "shell/shell.h"

#include <libsoup/soup.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/text.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "shell/bridge.h"
#include "shell/main_thread.h"

namespace palvoria {

namespace {

constexpr std::string_view kLogTarget = "palvoria_admin_lib::shell";

// Handed out by shell_main_window(); cleared by the destroy handler and the Shell destructor, each
// only when it still names this shell's window.
GtkWindow* g_main_window = nullptr;

// Turns a WebKit feature on by its identifier; a WebKit without a feature of
// that name keeps its default.
void enable_feature(WebKitSettings* settings, const char* identifier) {
    // The whole list is fetched and scanned by identifier; the loop stops at the first match, and
    // the list is unreferenced whether or not a match was found.
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
            break;
        }
    }
    webkit_feature_list_unref(all);
}

// Accepts the origin itself or a path under it. Text that continues the origin without a slash,
// such as kOrigin followed by "x/a", fails both tests.
bool is_local_uri(std::string_view uri) {
    return uri == kOrigin || uri.starts_with(std::string(kOrigin) + "/");
}

}  // namespace

// Shared between the GTK thread and the workers that answer calls.
struct ShellCore : std::enable_shared_from_this<ShellCore> {
    AppContext context;
    ShellOptions options;
    SetupHook setup;
    std::vector<Plugin> plugin_list;
    // Filled by add_plugin with keys of the form plugin:<name>|<command> and read by workers
    // without a lock.
    std::map<std::string, PluginHandler, std::less<>> plugins;  // full key → handler
    InvokeHandler invoke;
    // Given to the injected bridge script and required by parse_incoming, so only messages
    // carrying this key are answered.
    std::string run_key = make_run_key();
    std::string data_dir;

    std::mutex state_mutex;
    // Written by start after setup; workers copy the pointer under state_mutex before calling
    // invoke.
    std::shared_ptr<AppState> state;

    // GTK thread only.
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    // Set by the destroy handler and the Shell destructor; read by BridgeChannel::send on workers
    // and by the outbox's readiness check.
    std::atomic<bool> closed{false};

    // Bumped on the GTK thread whenever a new page takes the view's place (a
    // committed load, a web process that ended): answers of calls made before
    // are dropped here, and the page drops what slips through by its load name.
    std::atomic<std::uint64_t> page_generation{0};

    // Big replies wait here, gzipped, for the page to fetch them from the
    // app's own scheme (see kParkedReplySize). Keyed by call key; emptied
    // whenever a new page takes the view's place.
    std::map<std::string, std::string, std::less<>> parked_replies;

    // Answers and channel messages on their way to the page, one call at a
    // time (see PageOutbox). GTK thread only.
    PageOutbox outbox{[this](std::vector<PageMessage> batch, std::uint64_t round) { call_page(std::move(batch), round); },
                      [this] { return view && !closed.load(); }};

    // Bumping the counter makes every later answer tagged with the old value fail deliver's check;
    // clearing the parked replies frees texts the new page can never fetch.
    void new_page() {
        ++page_generation;
        parked_replies.clear();
        outbox.new_page();
    }

    void deliver(PageMessage message, std::uint64_t generation) {
        // Drops stale answers: a call made at generation 3 whose answer comes after a committed
        // load (now 4) never reaches the page.
        if (!view || generation != page_generation.load()) return;
        outbox.push(std::move(message));
    }

    // The outbox hands in a batch with its round number; the round comes back through
    // outbox.completed once WebKit finishes the call, which lets the outbox send the next batch.
    void call_page(std::vector<PageMessage> batch, std::uint64_t round) {
        for (PageMessage& message : batch) {
            // A parked reply's text stays in the map for the scheme handler and is cleared from
            // the message, so only the key goes to the page, which then fetches the text.
            if (message.kind == PageMessage::Kind::ParkedReply) {
                parked_replies[message.key] = std::move(message.text);
                message.text.clear();
            }
        }
        // One message uses the script for its own kind; several go through one batch script, so a
        // single JavaScript call carries them all.
        const std::string_view body =
            batch.size() == 1 ? page_function_body(batch.front().kind) : page_batch_body();
        // Our own reference: the text (megabytes for a big reply) goes as soon
        // as the web view has taken what it needs, whatever it does with a
        // floating one.
        GVariant* arguments = g_variant_ref_sink(batch.size() == 1 ? page_function_arguments(std::move(batch.front()))
                                                                   : page_batch_arguments(std::move(batch)));
        struct Ticket {
            std::weak_ptr<ShellCore> core;
            std::uint64_t round;
        };
        // The web view answers every call, with an error when the page went
        // away before running it; a new page has started over by then.
        auto* ticket = new Ticket{weak_from_this(), round};
        webkit_web_view_call_async_javascript_function(
            view, body.data(), static_cast<gssize>(body.size()), arguments, nullptr, nullptr, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer data) {
                // Taking ownership here frees the ticket on every path; the weak pointer means a
                // core already destroyed is simply skipped.
                std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
                GError* error = nullptr;
                // The returned value is unused and any error is cleared unreported; only
                // completion matters here.
                if (JSCValue* value =
                        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error))
                    g_object_unref(value);
                g_clear_error(&error);
                if (auto core = ticket->core.lock()) core->outbox.completed(ticket->round);
            },
            ticket);
        g_variant_unref(arguments);
    }

    // Callable from any thread: the message moves into a task for the GTK thread, and the captured
    // shared pointer keeps the core alive until deliver has run.
    void post(PageMessage message, std::uint64_t generation) {
        auto self = shared_from_this();
        dispatch_to_main([self, message = std::move(message), generation]() mutable {
            self->deliver(std::move(message), generation);
        });
    }

    void handle_message(const std::string& text, bool local, std::uint64_t generation);
};

namespace {

// Answers one call: resolve, resolve_text and reject each wrap their result in an envelope under
// the call key and post it with the generation the call arrived in. It holds the core strongly, so
// a pending reply keeps the core alive.
class BridgeReply final : public ReplyTarget {
public:
    BridgeReply(std::shared_ptr<ShellCore> core, std::string key, std::uint64_t generation)
        : core_(std::move(core)), key_(std::move(key)), generation_(generation) {}
    void resolve(Json value) override { core_->post(reply_message(key_, ok_envelope(value)), generation_); }
    void resolve_text(std::string text) override {
        core_->post(reply_message(key_, ok_envelope_text(text)), generation_);
    }
    void reject(Json error) override { core_->post(reply_message(key_, error_envelope(error)), generation_); }

private:
    std::shared_ptr<ShellCore> core_;
    std::string key_;
    std::uint64_t generation_;
};

// Holds the core weakly, unlike BridgeReply, so an open channel does not keep the core alive. send
// returns false once the core is gone, the window has closed or a new page has taken the view.
class BridgeChannel final : public ChannelSink {
public:
    BridgeChannel(std::weak_ptr<ShellCore> core, std::string load, std::uint32_t id, std::uint64_t generation)
        : core_(std::move(core)), load_(std::move(load)), id_(id), generation_(generation) {}
    bool send(const Json& message) override {
        auto core = core_.lock();
        if (!core || core->closed.load() || core->page_generation.load() != generation_) return false;
        core->post(channel_message(load_, id_, json_text(message)), generation_);
        return true;
    }

private:
    std::weak_ptr<ShellCore> core_;
    std::string load_;
    std::uint32_t id_;
    std::uint64_t generation_;
};

// ---------------------------------------------------------------- GTK callbacks

void finish_not_found(WebKitURISchemeRequest* request, const char* why) {
    // Ends the request with a not-found error carrying `why`, then frees the error after WebKit
    // has been handed it.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Runs on the GTK thread and picks a body in this order: a parked reply by its key, the reply
// worker script, then an embedded asset. Anything else ends as not found.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* core = static_cast<ShellCore*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_local_uri(uri)) return finish_not_found(request, "unknown host");
    const std::string path = request_path(uri);
    std::optional<std::string> body;
    std::string type;
    const EmbeddedFile* file = nullptr;
    if (auto key = parked_reply_key(path)) {
        // Taken once: the text leaves the shell with this response.
        auto found = core->parked_replies.find(*key);
        if (found == core->parked_replies.end()) return finish_not_found(request, "not found");
        body = std::move(found->second);
        core->parked_replies.erase(found);
        type = "application/gzip";
    } else if (path == kReplyWorkerPath) {
        body = reply_worker_script();
        type = "text/javascript";
    } else {
        file = lookup_asset(core->context.files, path);
        // decompress can yield nothing, and that also ends as not found.
        if (file) body = decompress(*file);
        if (!body) return finish_not_found(request, "not found");
        // file is non-null here, because a missing file leaves body empty and returns just above.
        type = std::string(content_type_for(file->path));
    }
    // The body moves to the heap so GBytes can point at it without a copy; the free function
    // deletes the string once the last reference to the bytes is dropped.
    auto* plain = new std::string(std::move(*body));
    const gsize size = plain->size();
    GBytes* data_bytes = g_bytes_new_with_free_func(
        plain->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, plain);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data_bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Once headers are set WebKit takes the type from them, so it goes in too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (!file) {
        // A parked reply is read once: no cache keeps a copy of it. The reply
        // worker reaches no further than the page may.
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        if (type == "text/javascript") soup_message_headers_append(headers, "Content-Security-Policy", core->context.csp.c_str());
    }
    // An HTML asset gets a policy completed for that file from the context's policy and file list;
    // other embedded assets get no CSP header.
    if (file && type == "text/html") {
        std::string csp = complete_csp(core->context.csp, core->context.files, file->path);
        soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops this function's own references to the response, stream and bytes.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data_bytes);
}

// Refuses every new-window request, and every navigation whose URI is missing or outside the
// origin. Returning FALSE leaves all other decisions to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri || !is_local_uri(uri)) {
            log_write(LogLevel::Debug, kLogTarget, "navigation refused");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) {
    return TRUE;  // handled: alert, confirm and prompt show nothing (confirm answers false)
}

// Runs on the GTK thread for each bridge message. Non-string values are ignored. Whether the
// current page is local and the current generation are captured here, before the work moves to a
// worker, so a navigation during processing cannot change what the call is judged by.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* core = static_cast<ShellCore*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    char* raw = jsc_value_to_string(value);
    std::string text(raw ? raw : "");
    g_free(raw);
    const char* uri = core->view ? webkit_web_view_get_uri(core->view) : nullptr;
    const bool local = uri && is_local_uri(uri);
    worker_pool().post([core = core->shared_from_this(), text = std::move(text), local,
                        generation = core->page_generation.load()] { core->handle_message(text, local, generation); });
}

}  // namespace

// Worker thread: parse, check, route.
void ShellCore::handle_message(const std::string& text, bool local, std::uint64_t generation) {
    auto incoming = parse_incoming(text, run_key);
    if (!incoming) return;  // not from our bridge: no answer
    auto self = shared_from_this();
    CommandCall call;
    call.name = std::move(incoming->cmd);
    call.args = std::move(incoming->args);
    // The load name is read from the key before the key moves into the reply.
    std::string load(page_load_of(incoming->key));
    // The reply is built before any check, so every later rejection is still answered under the
    // call's key.
    call.reply = ReplyHandle(std::make_unique<BridgeReply>(self, std::move(incoming->key), generation), call.name);
    if (incoming->error) {
        call.reply.reject_text(fmt::format("invalid args for command: {}", *incoming->error));
        return;
    }
    call.window_label = context.window.label;
    // Each channel the command opens carries the page's load name and this generation, so the
    // shell and the page can each drop its messages once the page is replaced.
    call.channels = [weak = std::weak_ptr<ShellCore>(self), load = std::move(load),
                     generation](std::uint32_t id) -> std::shared_ptr<ChannelSink> {
        return std::make_shared<BridgeChannel>(weak, load, id, generation);
    };
    // The window label fills both label fields of the origin.
    const CallOrigin origin{local, call.window_label, call.window_label};
    // The ACL runs before routing, so a denied command is rejected even when no handler for it
    // exists.
    if (!acl_allows(*context.permissions, call.name, origin)) {
        call.reply.reject_text(fmt::format("Command {} not allowed by ACL", cut_for_message(call.name)));
        return;
    }
    // Names with the shell prefix go only to plugins; a prefixed name with no entry is reported
    // not found and never reaches invoke.
    if (call.name.starts_with(kShellCommandPrefix)) {
        auto it = plugins.find(call.name);
        if (it == plugins.end()) {
            call.reply.reject_text(fmt::format("Command {} not found", cut_for_message(call.name)));
            return;
        }
        it->second(std::move(call));
        return;
    }
    // The pointer is copied under the lock and used after the lock is released, so a long command
    // does not hold the mutex.
    std::shared_ptr<AppState> current;
    {
        std::lock_guard lock(state_mutex);
        current = state;
    }
    // A missing invoke handler, or one that returns false, counts as an unknown command.
    if (!invoke || !invoke(call, current))
        call.reply.reject_text(fmt::format("Command {} not found", cut_for_message(call.name)));
}

// Only stores the context and options; no GTK work happens until start. For example, identifier
// "app" with an empty data_dir gives the user data directory joined with "app".
Shell::Shell(AppContext context, ShellOptions options) : core_(std::make_shared<ShellCore>()) {
    core_->context = std::move(context);
    core_->options = std::move(options);
    core_->data_dir = core_->options.data_dir;
    if (core_->data_dir.empty())
        core_->data_dir = (std::filesystem::path(g_get_user_data_dir()) / core_->context.identifier).string();
}

// Marks the core closed so channels stop and the outbox stops calling the page, even while workers
// still hold the core.
Shell::~Shell() {
    core_->closed = true;
    if (g_main_window == core_->window) g_main_window = nullptr;
    // Released here, on the GTK thread: the core itself may die on a worker.
    if (core_->web_context) g_object_unref(std::exchange(core_->web_context, nullptr));
}

void Shell::set_setup(SetupHook hook) { core_->setup = std::move(hook); }

// Each command is keyed plugin:<name>|<command>. emplace keeps the first handler, so a second
// plugin that also offers "plugin:app|version" is ignored for that key.
void Shell::add_plugin(Plugin plugin) {
    for (auto& [command, handler] : plugin.commands)
        core_->plugins.emplace(fmt::format("plugin:{}|{}", plugin.name, command), handler);
    core_->plugin_list.push_back(std::move(plugin));
}

void Shell::set_invoke_handler(InvokeHandler handler) { core_->invoke = std::move(handler); }

GtkWindow* Shell::window() const { return core_->window; }
WebKitWebView* Shell::web_view() const { return core_->view; }
const std::string& Shell::website_data_dir() const { return core_->data_dir; }

// Returns a copy of the pointer taken under the lock, which stays valid if start or another writer
// replaces the state.
std::shared_ptr<AppState> Shell::state() const {
    std::lock_guard lock(core_->state_mutex);
    return core_->state;
}

std::string Shell::start() {
    ShellCore& c = *core_;
    const AppContext& ctx = c.context;

    if (ctx.icon) {
        // The icon bytes are read as a kIconSize square with alpha, 4 bytes a pixel, and no free
        // function, so the pixbuf reads ctx.icon's memory directly.
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx.icon->data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                                   kIconSize, kIconSize * 4, nullptr, nullptr);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    c.window = GTK_WINDOW(window);
    g_main_window = c.window;
    gtk_widget_set_name(window, ctx.window.label.c_str());
    gtk_window_set_title(c.window, ctx.window.title.c_str());
    gtk_window_set_default_size(c.window, ctx.window.width, ctx.window.height);
    GdkGeometry geometry{};
    geometry.min_width = ctx.window.min_width;
    geometry.min_height = ctx.window.min_height;
    gtk_window_set_geometry_hints(c.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // On destroy the core is marked closed and its view and window are cleared, so later
    // deliveries and outbox sends stop; the main loop quits only when one is running.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* core = static_cast<ShellCore*>(data);
                         core->closed = true;
                         core->view = nullptr;
                         if (g_main_window == core->window) g_main_window = nullptr;
                         core->window = nullptr;
                         if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     &c);

    WebKitWebsiteDataManager* data_manager = nullptr;
    // An ephemeral manager stores nothing on disk. Otherwise data goes under data_dir/webview and
    // the cache under the user cache directory/identifier/webview.
    if (c.options.ephemeral) {
        data_manager = webkit_website_data_manager_new_ephemeral();
    } else {
        const std::string base = (std::filesystem::path(c.data_dir) / "webview").string();
        const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / ctx.identifier / "webview").string();
        data_manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr);
    }
    c.web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_set_sandbox_enabled(c.web_context, TRUE);
    // The scheme handler receives the raw core pointer; the context holding it is released in the
    // Shell destructor while the core is still owned.
    webkit_web_context_register_uri_scheme(c.web_context, std::string(kScheme).c_str(), on_scheme_request, &c,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c.web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The signal detail must match the name registered on the next line through
    // kBridgeHandlerName; if the two differ, no message reaches on_script_message.
    g_signal_connect(content, "script-message-received::palvoria", G_CALLBACK(on_script_message), &c);
    webkit_user_content_manager_register_script_message_handler(content, std::string(kBridgeHandlerName).c_str());
    // The script is built with the run key and injected at document start into the top frame only,
    // so it exists before any page script runs and no subframe receives the key.
    const std::string script = bridge_script(c.run_key);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif

    // Composite only what changed in a frame. Without it every frame is
    // composited over the whole window, which under software rendering (a
    // virtual machine, a remote desktop) costs some 30 ms of CPU for a live
    // dot's single step. WebKit makes this its default from 2.54 on.
    enable_feature(settings, kCompositeDamageOnly);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", c.web_context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation",
                                              c.options.controlled_by_automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    c.view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &c);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &c);
    // Each committed load starts a new page generation, dropping answers and parked replies of the
    // page it replaced.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<ShellCore*>(data)->new_page();
                     }),
                     &c);
    // A web process that ended also counts as a new page, since its page and pending calls are
    // gone.
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                         static_cast<ShellCore*>(data)->new_page();
                     }),
                     &c);
    // When the page asks to close, the whole GTK window is destroyed, which runs the destroy
    // handler above.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto* core = static_cast<ShellCore*>(data);
                         if (core->window) gtk_widget_destroy(GTK_WIDGET(core->window));
                     }),
                     &c);
    gtk_container_add(GTK_CONTAINER(window), view);
    if (c.options.on_view_created) c.options.on_view_created(c.web_context, c.view, c.window);
    gtk_widget_show_all(window);

    // The setup step runs before the page exists, so no call can come first.
    if (c.setup) {
        auto result = c.setup();
        // A failed setup returns its message and the start page is never loaded; the window has
        // already been shown.
        if (!result) return error_message(result.error());
        std::lock_guard lock(c.state_mutex);
        c.state = std::move(result).value();
    }
    // For example, a window url "index.html" loads kOrigin followed by "/index.html".
    const std::string url = fmt::format("{}/{}", kOrigin, ctx.window.url);
    webkit_web_view_load_uri(c.view, url.c_str());
    return {};
}

GtkWindow* shell_main_window() { return g_main_window; }

}  // namespace palvoria
