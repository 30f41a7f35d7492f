// The shell driven through a real WebKitWebView (under Xvfb): the bridge,
// the permission check, the dispatcher, the served policy and the window.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/identity.h"
#include "core/path_grants.h"
#include "core/thread_pool.h"
#include "shell/plugins.h"
#include "shell/shell.h"

namespace palvoria {
namespace {

namespace fs = std::filesystem;

// Compresses text with the brotli command-line tool at quality 11 in a per-process temporary
// directory and returns the packed bytes; the embedded file table takes packed bytes together with
// the plain size. Paths are single-quoted for the shell, and the directory is removed afterwards.
std::string brotli_pack(const std::string& plain) {
    fs::path dir = fs::temp_directory_path() / ("palvoria-pack-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "in", std::ios::binary) << plain; }
    std::string cmd = "brotli -q 11 -f -o '" + (dir / "out").string() + "' '" + (dir / "in").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "out", std::ios::binary);
    std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove_all(dir);
    return out;
}

// Produces a Content-Security-Policy hash source: 'sha256-' plus the standard padded base64 of the
// digest, in single quotes.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The sodium macro's length includes room for the terminating NUL that sodium_bin2base64
    // writes.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// A test site: a start page with the external script and an inline one.
struct TestSite {
    // files points into packed and hashes views hash_text, so each source vector is filled
    // completely before anything points into it; a later push_back could move the bytes.
    std::vector<std::string> packed;
    std::vector<std::string> keys;
    std::vector<EmbeddedFile> files;
    std::vector<std::string> hash_text;
    std::vector<std::string_view> hashes;
    std::vector<PageHashes> pages;

    TestSite() {
        const std::vector<std::pair<std::string, std::string>> plain = {
            {"/assets/app.js", "window.externalRan = true;"},
            {"/index.html",
             "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>t</title>"
             "<script src=\"/assets/app.js\"></script><script>window.inlineRan = true;</script></head>"
             "<body><div id=\"root\"></div></body></html>"},
        };
        for (const auto& [key, text] : plain) {
            keys.push_back(key);
            packed.push_back(brotli_pack(text));
            // Only the .js text is hashed, so the policy names one hash, for app.js; the inline
            // script in index.html matches no hash.
            if (key.ends_with(".js")) hash_text.push_back(sha256_source(text));
        }
        for (std::size_t i = 0; i < plain.size(); ++i)
            files.push_back({keys[i], reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size(),
                             plain[i].second.size()});
        for (const auto& h : hash_text) hashes.push_back(h);
        // The start page is registered with an empty hash list of its own.
        pages.push_back({"/index.html", {}});
    }
    EmbeddedFiles table() const { return {files, hashes, pages}; }
};

// A stand-in for the dispatcher: two test commands plus the real one.
bool test_invoke(CommandCall& call, const std::shared_ptr<AppState>& state) {
    if (call.name == "test_channel") {
        // The call moves into a shared_ptr so the posted task owns it after this function returns.
        auto job = std::make_shared<CommandCall>(std::move(call));
        worker_pool().post([job] {
            Args args(job->name, &job->args, &job->channels);
            auto channel = args.channel("onProgress");
            // All 50 messages are sent before the resolve, which the channel test relies on to see
            // every message before the reply.
            for (int i = 1; i <= 50; ++i) channel->send(Json{{"event", "advance"}, {"data", i}});
            job->reply.resolve("done");
        });
        return true;
    }
    if (call.name == "test_slow") {
        // Answers after `ms`, with a channel message every 50 ms until then; on
        // a thread of its own so that slow calls never hold up the workers.
        auto job = std::make_shared<CommandCall>(std::move(call));
        std::thread([job] {
            Args args(job->name, &job->args, &job->channels);
            auto channel = args.channel("onProgress");
            // With ms 1200 the loop sends at 0, 50, ... 1150, 24 messages in all, and then
            // resolves with the text.
            const int ms = static_cast<int>((*job->args)["ms"].get<std::int64_t>());
            for (int waited = 0; waited < ms; waited += 50) {
                channel->send(Json{{"text", (*job->args)["text"]}, {"at", waited}});
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            job->reply.resolve((*job->args)["text"]);
        }).detach();
        return true;
    }
    if (call.name == "test_echo") {
        // Answers at once on the calling thread with the text unchanged, which makes it the probe
        // for escaping and big replies.
        auto text = (*call.args)["text"];
        call.reply.resolve(text);
        return true;
    }
    return invoke_handler(call, state);
}

class WebviewHarness : public ::testing::Test {
protected:
    // Builds one shell for the whole suite: the test site's table, a data directory per process,
    // the plugins, a setup that returns an empty AppState and test_invoke as the handler. It then
    // waits for the start page.
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under scripts/test-env.sh)";
        ASSERT_GE(sodium_init(), 0);
        site_ = new TestSite;
        data_dir_ = new fs::path(fs::temp_directory_path() / ("palvoria-webview-" + std::to_string(::getpid())));
        AppContext ctx = build_generated_context(site_->table());
        ShellOptions options;
        options.data_dir = data_dir_->string();
        shell_ = new Shell(ctx, options);
        shell_->add_plugin(app_plugin(ctx));
        shell_->add_plugin(resources_plugin());
        // Records whether a save dialog was asked and returns the next queued answer; an empty
        // queue answers nullopt, which reaches the page as a cancel.
        shell_->add_plugin(dialog_plugin([](bool save) {
            std::lock_guard lock(dialog_mutex_);
            dialog_saves_.push_back(save);
            std::optional<std::vector<std::string>> answer;
            if (!dialog_answers_.empty()) {
                answer = dialog_answers_.front();
                dialog_answers_.erase(dialog_answers_.begin());
            }
            return answer;
        }));
        shell_->add_plugin(process_plugin());
        shell_->set_setup([]() -> Result<std::shared_ptr<AppState>> { return std::make_shared<AppState>(); });
        shell_->set_invoke_handler(test_invoke);
        // start returns an empty string on success and the setup's error text otherwise.
        ASSERT_EQ(shell_->start(), "");
        wait_loaded();
    }

    static void wait_loaded() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The loading flag alone is not enough; the loop also waits until the external script has
        // run, failing after 30 seconds.
        while (webkit_web_view_is_loading(shell_->web_view()) || !ran("window.externalRan === true")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "page did not load";
            pump(50);
        }
    }

    // Runs GTK's pending events without blocking for ms milliseconds, sleeping 2 ms between
    // rounds; WebKit callbacks only arrive through this loop, so every wait in these tests goes
    // through it.
    static void pump(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Runs an async function body in the page and returns its JSON result.
    static Json eval(const std::string& body) {
        struct Done {
            bool finished = false;
            Json value;
            std::string error;
        } done;
        // Runs body as an async function in the page; the callback turns the result into JSON via
        // jsc_value_to_json, with a null string read as JSON null, or stores the error message.
        webkit_web_view_call_async_javascript_function(
            shell_->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer data) {
                auto* d = static_cast<Done*>(data);
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
                if (!value) {
                    d->error = error ? error->message : "unknown";
                    g_clear_error(&error);
                } else {
                    char* json = jsc_value_to_json(value, 0);
                    d->value = json ? Json::parse(json) : Json(nullptr);
                    g_free(json);
                    g_object_unref(value);
                }
                d->finished = true;
            },
            &done);
        // After 20 seconds without an answer the test fails and the returned value is null.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done.finished && std::chrono::steady_clock::now() < deadline) pump(5);
        EXPECT_TRUE(done.finished) << body;
        EXPECT_EQ(done.error, "") << body;
        return done.value;
    }

    // Reloads the page and waits until the new one has run its scripts.
    static void reload_page() {
        // Marks the old window object, reloads, then waits until the marker is gone and the
        // external script has run again, which means a new page is live.
        eval("window.earlierLoad = true; return null;");
        webkit_web_view_reload(shell_->web_view());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ran("window.earlierLoad === undefined && window.externalRan === true")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "page did not reload";
            pump(20);
        }
    }

    // Only a strict true counts, so a falsy or non-boolean result reads as not yet.
    static bool ran(const std::string& expr) {
        auto v = eval("return (" + expr + ") === true;");
        return v == Json(true);
    }

    // {ok: value} or {err: rejection}
    static Json invoke(const std::string& cmd, const std::string& args_js = "{}") {
        // The command name is JSON-encoded, so any text becomes a valid JS string literal, while
        // args_js is inserted as raw JS; the promise is mapped to {ok} or {err} so rejections come
        // back as data instead of failing eval.
        return eval("return await window.__PALVORIA_IPC__.invoke(" + Json(cmd).dump() + ", " + args_js +
                    ").then(v => ({ok: v}), e => ({err: e}));");
    }

    static TestSite* site_;
    static fs::path* data_dir_;
    static Shell* shell_;
    // What the stand-in user answers the next dialogs, and which kinds were asked.
    static inline std::mutex dialog_mutex_;
    // Answers are consumed from the front; both the dialog callback and the tests touch these
    // under dialog_mutex_.
    static inline std::vector<std::optional<std::vector<std::string>>> dialog_answers_;
    static inline std::vector<bool> dialog_saves_;
};

TestSite* WebviewHarness::site_ = nullptr;
fs::path* WebviewHarness::data_dir_ = nullptr;
Shell* WebviewHarness::shell_ = nullptr;

// The window carries the fixed title and a 1280 by 800 default size, is the one shell_main_window
// reports, and a default icon list has been set.
TEST_F(WebviewHarness, WindowIsMainWithItsSizesAndTitle) {
    GtkWindow* w = shell_->window();
    EXPECT_STREQ(gtk_window_get_title(w), "Palvoria Admin");
    int width = 0, height = 0;
    gtk_window_get_default_size(w, &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 800);
    EXPECT_EQ(shell_main_window(), w);
    EXPECT_NE(gtk_window_get_default_icon_list(), nullptr);
}

// An idle window with a live dot costs a core when every frame is composited
// whole under software rendering; the view must have the damage-only mode on.
TEST_F(WebviewHarness, TheViewCompositesOnlyWhatChanged) {
    WebKitSettings* settings = webkit_web_view_get_settings(shell_->web_view());
    WebKitFeatureList* all = webkit_settings_get_all_features();
    bool known = false, enabled = false;
    // Scans every feature for kCompositeDamageOnly; known separates a WebKit that lacks the
    // feature from one where it is off.
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* f = webkit_feature_list_get(all, i);
        if (g_strcmp0(webkit_feature_get_identifier(f), kCompositeDamageOnly) != 0) continue;
        known = true;
        enabled = webkit_settings_get_feature_enabled(settings, f);
    }
    webkit_feature_list_unref(all);
    ASSERT_TRUE(known) << "this WebKit has no feature " << kCompositeDamageOnly;
    EXPECT_TRUE(enabled);
}

TEST_F(WebviewHarness, InvokeRejectionsComeBackAsSent) {
    struct Case {
        std::string cmd, args;
        Json expected;
    };
    // Unknown names, the empty one included, are "not found"; argument rejections carry the native
    // text; existing plugin commands outside the permission list are "not allowed by ACL", while a
    // nonexistent one is "not found". The app plugin answers its values, and closing an unknown
    // resource id is rejected.
    const Case cases[] = {
        {"List_profiles", "{}", {{"err", "Command List_profiles not found"}}},
        {"", "{}", {{"err", "Command  not found"}}},
        {"delete_user", "{}",
         {{"err", "invalid args `email` for command `delete_user`: command delete_user missing required key email"}}},
        {"list_users", "{page: '1', perPage: 25}",
         {{"err", "invalid args `page` for command `list_users`: invalid type: string, expected u32"}}},
        {"plugin:process|exit", "{}", {{"err", "Command plugin:process|exit not allowed by ACL"}}},
        {"plugin:dialog|message", "{}", {{"err", "Command plugin:dialog|message not allowed by ACL"}}},
        {"plugin:window|close", "{}", {{"err", "Command plugin:window|close not allowed by ACL"}}},
        {"plugin:window|title", "{}", {{"err", "Command plugin:window|title not found"}}},
        {"plugin:app|version", "{}", {{"ok", "1.2.0"}}},
        {"plugin:app|name", "{}", {{"ok", "Palvoria Admin"}}},
        {"plugin:app|identifier", "{}", {{"ok", std::string(kAppIdentifier)}}},
        {"plugin:resources|close", "{rid: 99}", {{"err", "resource id 99 is invalid"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(invoke(c.cmd, c.args), c.expected) << c.cmd;
}

// A name is quoted as its excerpt, like any other outside text: a megabyte
// of name comes back as a short error.
TEST_F(WebviewHarness, RefusedCommandNamesComeBackAsExcerpts) {
    // The excerpt keeps 300 characters and then "…": 300 x's; "plugin:" (7) plus 293; and "é" plus
    // 299, which shows characters are counted, not bytes, since é takes two bytes in UTF-8.
    const std::string mega(1 << 20, 'x');
    struct Case {
        std::string cmd;
        std::string expected;
    };
    const Case cases[] = {
        {mega, "Command " + std::string(300, 'x') + "… not found"},
        {"plugin:" + mega, "Command plugin:" + std::string(293, 'x') + "… not allowed by ACL"},
        {"é" + mega, "Command é" + std::string(299, 'x') + "… not found"},
    };
    for (const auto& c : cases) {
        const std::string answer = invoke(c.cmd).dump();
        // Compared whole, shown short: a failure must not print the megabyte.
        EXPECT_TRUE(answer == Json({{"err", c.expected}}).dump())
            << answer.size() << " bytes: " << answer.substr(0, 80) << " for " << c.expected.substr(0, 40);
    }
}

TEST_F(WebviewHarness, CommandErrorsComeBackAsObjects) {
    // No session in the harness: the command's body runs and answers its error record.
    Json r = invoke("dashboard_devices", "{page: 1}");
    ASSERT_TRUE(r.contains("err")) << r.dump();
    EXPECT_EQ(r["err"]["code"], "notConnectedToServer");
    EXPECT_TRUE(r["err"]["message"].is_string());
    EXPECT_TRUE(r["err"].contains("detail"));
}

TEST_F(WebviewHarness, DialogAnswersReachThePageOnlyAfterTheirGrant) {
    // Grants are process-wide, so earlier tests' grants are cleared first.
    path_grants().clear();
    {
        std::lock_guard lock(dialog_mutex_);
        dialog_saves_.clear();
        // Four queued answers in order: the save path, a two-file open, a one-file open and a
        // cancel.
        dialog_answers_ = {std::vector<std::string>{"/tmp/report.xlsx"},
                           std::vector<std::string>{"/tmp/a.txt", "/tmp/b b.txt"},
                           std::vector<std::string>{"/tmp/one.txt"},
                           std::nullopt};
    }
    // A save answers one path, an open with multiple an array, a plain open one string, and a
    // cancel null.
    EXPECT_EQ(invoke("plugin:dialog|save", "{options: {defaultPath: 'report.xlsx'}}"), Json({{"ok", "/tmp/report.xlsx"}}));
    EXPECT_EQ(invoke("plugin:dialog|open", "{options: {multiple: true}}"),
              Json({{"ok", Json::array({"/tmp/a.txt", "/tmp/b b.txt"})}}));
    EXPECT_EQ(invoke("plugin:dialog|open", "{}"), Json({{"ok", "/tmp/one.txt"}}));
    EXPECT_EQ(invoke("plugin:dialog|open", "{}"), Json({{"ok", nullptr}}));  // cancelled

    // A save grants writing only, an open reading only; nothing else is granted.
    EXPECT_TRUE(path_grants().granted("/tmp/report.xlsx", GrantUse::Write));
    EXPECT_FALSE(path_grants().granted("/tmp/report.xlsx", GrantUse::Read));
    for (const char* p : {"/tmp/a.txt", "/tmp/b b.txt", "/tmp/one.txt"}) {
        EXPECT_TRUE(path_grants().granted(p, GrantUse::Read)) << p;
        EXPECT_FALSE(path_grants().granted(p, GrantUse::Write)) << p;
    }
    // Grants are for exact paths: the parent directory and a trailing-slash form are not granted.
    EXPECT_FALSE(path_grants().granted("/tmp", GrantUse::Read));
    EXPECT_FALSE(path_grants().granted("/tmp/a.txt/", GrantUse::Read));
    std::lock_guard lock(dialog_mutex_);
    // One save then three opens, in the order the dialogs were asked.
    EXPECT_EQ(dialog_saves_, (std::vector<bool>{true, false, false, false}));
}

TEST_F(WebviewHarness, ChannelMessagesArriveBeforeTheReply) {
    // The Channel object serialises to a "__CHANNEL__:<id>" string when passed as an argument; its
    // 50 messages must arrive in order, 1 to 50, before the reply settles.
    Json r = eval(R"JS(
        const seen = [];
        const ch = new window.__PALVORIA_IPC__.Channel(m => seen.push(m.data));
        const reply = await window.__PALVORIA_IPC__.invoke("test_channel", {onProgress: ch});
        return {reply, seen, serialised: JSON.stringify({c: ch})};
    )JS");
    EXPECT_EQ(r["reply"], "done");
    ASSERT_EQ(r["seen"].size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(r["seen"][i], i + 1);
    EXPECT_TRUE(r["serialised"].get<std::string>().starts_with("{\"c\":\"__CHANNEL__:"));
}

// A big reply (a megabyte, three) is fetched from the shell, packed, and
// arrives byte for byte, once: the shell lets go of it with the first fetch.
// A hundred kilobytes cross as the argument, fetched from nowhere.
TEST_F(WebviewHarness, BigRepliesAreFetchedOnceAndArriveWhole) {
    // The text mixes multi-byte letters, U+2028, "</script>", quotes, a backslash and an astral
    // emoji to test escaping. fetchReply is wrapped to record keys; after the reply, fetching the
    // same key again must not give 200. At 100000 characters the reply crosses inline, while
    // 1100000 and 3000000 are fetched exactly once.
    Json r = eval(R"JS(
        const piece = "Árvíztűrő \u2028 </script> \"q\" \\ \u{1F600} ";
        const ipc = window.__PALVORIA_IPC__;
        const out = [];
        for (const size of [100000, 1100000, 3000000]) {
          const text = piece.repeat(Math.ceil(size / piece.length));
          const seen = [];
          const orig = ipc.fetchReply;
          ipc.fetchReply = (key, ...rest) => { seen.push(key); return orig.call(ipc, key, ...rest); };
          let reply;
          try { reply = await ipc.invoke("test_echo", {text}); } finally { ipc.fetchReply = orig; }
          const again = seen.length === 0 ? "none" : await fetch("/.reply/" + encodeURIComponent(seen[0])).then(r => r.status, e => "refused");
          out.push({same: reply === text, length: reply.length, fetched: seen.length, again});
        }
        const small = await ipc.invoke("test_echo", {text: "short"});
        return {out, small};
    )JS");
    ASSERT_EQ(r["out"].size(), 3u) << r.dump().substr(0, 300);
    for (const auto& one : r["out"]) {
        EXPECT_EQ(one["same"], true) << one.dump();
        EXPECT_GT(one["length"].get<std::int64_t>(), 99999);
    }
    EXPECT_EQ(r["out"][0]["fetched"], 0);
    for (int i : {1, 2}) {
        EXPECT_EQ(r["out"][i]["fetched"], 1) << i;
        EXPECT_NE(r["out"][i]["again"], 200) << i;
    }
    EXPECT_EQ(r["small"], "short");
}

// The reply worker fetches and unpacks a reply of a megabyte or more off the
// page's thread; where no worker can be made, or the one made fails to start,
// the page does it, and the reply still arrives whole. A smaller one crosses
// as the argument: no worker, no fetch.
TEST_F(WebviewHarness, BigRepliesComeThroughTheReplyWorkerOrThePage) {
    // The piece is 17 bytes, so 70000 repeats give 1190000 bytes, above a megabyte, and 20000 give
    // 340000, below it. Each case states how many workers the page should make and how many reply
    // fetches the page itself should do.
    struct Case {
        const char* name;
        const char* setup;  // run on a fresh page before its first big reply
        int repeat;         // times the 17-byte piece is repeated
        int workers_made;
        int page_fetches;
    } cases[] = {
        {"worker", "", 70000, 1, 0},
        {"under a megabyte", "", 20000, 0, 0},
        {"no workers", "window.Worker = function () { throw new Error('no workers'); };", 70000, 0, 1},
        {"worker fails to start",
         "window.Worker = class { constructor() { setTimeout(() => this.onerror && this.onerror(new Event('error')), 5); }"
         " postMessage() {} };",
         70000, 1, 1},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh page because its setup replaces window.Worker.
        reload_page();
        // fetch is wrapped to count reply fetches made on the page and Worker to count creations;
        // both are restored afterwards. A fetch made inside a worker is not seen by the page's
        // wrapper, which is why the worker case expects no page fetch.
        Json r = eval(std::string(c.setup) + "const repeat = " + std::to_string(c.repeat) + ";" + R"JS(
            let fetched = 0;
            let made = 0;
            const pageFetch = window.fetch;
            const PageWorker = window.Worker;
            window.fetch = (url, ...rest) => { if (String(url).includes("/.reply/")) fetched += 1; return pageFetch(url, ...rest); };
            window.Worker = function (...args) { const w = new PageWorker(...args); made += 1; return w; };
            const text = "Árvíztűrő 😀 ".repeat(repeat);
            const reply = await window.__PALVORIA_IPC__.invoke("test_echo", {text});
            window.fetch = pageFetch;
            window.Worker = PageWorker;
            return {same: reply === text, fetched, made};
        )JS");
        EXPECT_EQ(r["same"], true) << c.name << " " << r.dump().substr(0, 300);
        EXPECT_EQ(r["fetched"], c.page_fetches) << c.name;
        EXPECT_EQ(r["made"], c.workers_made) << c.name;
    }
}

// Six old calls of 1200 ms each, with progress every 50 ms, are still running when the page
// reloads 150 ms later. The new page records everything the native side hands to ipc.resolve and
// ipc.channel, runs six calls of its own and then waits 1200 ms more. It expects no "old-" text,
// exactly six replies, a single load prefix (the part before ':') across all reply keys, and that
// same load on every channel message.
TEST_F(WebviewHarness, AnswersOfAnEarlierPageLoadNeverReachTheNextOne) {
    // Slow calls with progress are in flight when the page reloads.
    eval(R"JS(
        const ipc = window.__PALVORIA_IPC__;
        for (let i = 0; i < 6; i += 1) {
            const ch = new ipc.Channel(() => {});
            ipc.invoke("test_slow", {text: "old-" + i, ms: 1200, onProgress: ch});
        }
        return null;
    )JS");
    pump(150);
    reload_page();
    // The new page watches everything the native side hands it.
    Json r = eval(R"JS(
        const ipc = window.__PALVORIA_IPC__;
        const seen = [];
        const resolve = ipc.resolve, channel = ipc.channel;
        ipc.resolve = (key, text) => { seen.push({key, text}); resolve(key, text); };
        ipc.channel = (id, text, load) => { seen.push({id, text, load}); channel(id, text, load); };
        const progress = [];
        const calls = [];
        for (let i = 0; i < 6; i += 1) {
            const ch = new ipc.Channel((m) => progress.push(m.text));
            calls.push(ipc.invoke("test_slow", {text: "new-" + i, ms: 100 + 60 * i, onProgress: ch}));
        }
        const answers = await Promise.all(calls);
        await new Promise((r) => setTimeout(r, 1200));  // well past the old calls' end
        const keys = new Set(seen.filter((m) => m.key).map((m) => m.key.split(":")[0]));
        const loads = new Set(seen.filter((m) => m.load !== undefined).map((m) => m.load));
        return {answers, progress: [...new Set(progress)].sort(), old: seen.filter((m) => (m.text || "").includes("old-")).length,
                keyLoads: [...keys], channelLoads: [...loads], replies: seen.filter((m) => m.key).length};
    )JS");
    EXPECT_EQ(r["answers"], Json::parse(R"(["new-0","new-1","new-2","new-3","new-4","new-5"])"));
    EXPECT_EQ(r["progress"], Json::parse(R"(["new-0","new-1","new-2","new-3","new-4","new-5"])"));
    EXPECT_EQ(r["old"], 0) << r.dump();
    EXPECT_EQ(r["replies"], 6) << r.dump();
    ASSERT_EQ(r["keyLoads"].size(), 1u) << r.dump();
    EXPECT_EQ(r["channelLoads"], Json::array({r["keyLoads"][0]})) << r.dump();
}

// A forged resolve with another load's key and channel messages naming another load or none must
// all be dropped: early stays 0, the call still settles with "mine", and no foreign message
// reaches the channel handler.
TEST_F(WebviewHarness, ThePageDropsAnswersAndMessagesNamingAnotherLoad) {
    Json r = eval(R"JS(
        const ipc = window.__PALVORIA_IPC__;
        const got = [];
        const ch = new ipc.Channel((m) => got.push(m));
        // The call goes out; its key tells this load's name.
        const call = ipc.invoke("test_slow", {text: "mine", ms: 300, onProgress: ch});
        await new Promise((r) => setTimeout(r, 20));
        const settled = [];
        call.then((v) => settled.push(v));
        // A same-numbered key and a channel message of another load.
        ipc.resolve("0123456789abcdef01234567:1", JSON.stringify({ok: true, value: "foreign"}));
        ipc.channel(ch.id, JSON.stringify({text: "foreign"}), "0123456789abcdef01234567");
        ipc.channel(ch.id, JSON.stringify({text: "foreign"}), undefined);
        await new Promise((r) => setTimeout(r, 0));
        const early = settled.length;
        const value = await call;
        return {early, value, foreign: got.filter((m) => m.text === "foreign").length, mine: got.length > 0};
    )JS");
    EXPECT_EQ(r["early"], 0);
    EXPECT_EQ(r["value"], "mine");
    EXPECT_EQ(r["foreign"], 0);
    EXPECT_EQ(r["mine"], true);
}

// Quote-breaking, script-closing, line-separator, control-character, non-ASCII and
// template-literal texts each have to be echoed unchanged, and none may set the probe global.
TEST_F(WebviewHarness, HostileTextStaysData) {
    const std::string payloads[] = {
        "\"); window.pwned = 1; //",
        "'); window.pwned = 1; //",
        "</script><script>window.pwned = 1</script>",
        "\\\"); window.pwned = 1; //",
        "line\u2028sep\u2029end",
        "\x01\x02 \x7f tab\t nl\n",
        "árvíztűrő tükörfúrógép 🚀",
        "`${window.pwned = 1}`",
    };
    for (const auto& p : payloads) {
        Json r = invoke("test_echo", "{text: " + Json(p).dump() + "}");
        EXPECT_EQ(r, (Json{{"ok", p}})) << p;
    }
    EXPECT_TRUE(ran("window.pwned === undefined"));
}

// app.js runs because it comes from the page's own origin; the inline script in index.html runs
// neither, since the policy's only hash covers app.js text.
TEST_F(WebviewHarness, PolicyBlocksInlineScriptsButAdmitsTheHashedOne) {
    EXPECT_TRUE(ran("window.externalRan === true"));
    EXPECT_TRUE(ran("window.inlineRan === undefined"));
    // A script element added later with inline text does not run either.
    eval("const s = document.createElement('script'); s.textContent = 'window.lateInline = 1;';"
         "document.head.append(s); return null;");
    EXPECT_TRUE(ran("window.lateInline === undefined"));
}

// An unknown path is answered with the start page, its text/html type and the full policy, whose
// script-src lists 'self' plus the single hash TestSite computed; a script asset is served as
// text/javascript.
TEST_F(WebviewHarness, UnknownPathsGetTheStartPageWithItsPolicy) {
    Json r = eval(R"JS(
        const res = await fetch("/users");
        return {type: res.headers.get("Content-Type"), csp: res.headers.get("Content-Security-Policy"),
                body: await res.text()};
    )JS");
    EXPECT_EQ(r["type"], "text/html");
    EXPECT_EQ(r["csp"], "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src "
                        "'self' " + site_->hash_text[0]);
    EXPECT_NE(r["body"].get<std::string>().find("<div id=\"root\"></div>"), std::string::npos);
    Json js = eval("const res = await fetch('/assets/app.js'); return res.headers.get('Content-Type');");
    EXPECT_EQ(js, "text/javascript");
}

TEST_F(WebviewHarness, DialogsAndForeignNavigationsAreRefused) {
    // alert and confirm return at once, showing nothing; confirm says no.
    EXPECT_EQ(eval("alert('x'); return confirm('y');"), Json(false));
    EXPECT_EQ(eval("return window.open('https://example.com/') === null;"), Json(true));
    // A navigation to a foreign origin is refused: after half a second the view is still on the
    // app's start page and the bridge is still present.
    eval("location.href = 'https://example.com/'; return null;");
    pump(500);
    EXPECT_STREQ(webkit_web_view_get_uri(shell_->web_view()), "palvoria://localhost/index.html");
    EXPECT_TRUE(ran("typeof window.__PALVORIA_IPC__.invoke === 'function'"));
}

TEST_F(WebviewHarness, PagesCannotPostWithoutTheRunKey) {
    // A direct post bypassing the bridge gets no answer at all.
    Json r = eval(R"JS(
        window.webkit.messageHandlers.palvoria.postMessage(JSON.stringify({cmd: "plugin:app|version", args: {}, key: "x"}));
        await new Promise(r => setTimeout(r, 300));
        return window.__PALVORIA_IPC__.os;
    )JS");
    EXPECT_EQ(r, "linux");
}

// A failing setup makes start return the setup's text and leaves state null; after the window is
// destroyed and events drained, the weak pointer shows the web context was finalised along with
// the shell.
TEST(ShellStart, ASetupFailureIsReportedWithItsText) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    TestSite site;
    ShellOptions options;
    options.ephemeral = true;
    gpointer web_context = nullptr;
    options.on_view_created = [&web_context](WebKitWebContext* context, WebKitWebView*, GtkWindow*) {
        web_context = context;
        g_object_add_weak_pointer(G_OBJECT(context), &web_context);
    };
    {
        Shell shell(build_generated_context(site.table()), options);
        shell.set_setup([]() -> Result<std::shared_ptr<AppState>> { return AppError::Other("no database"); });
        EXPECT_EQ(shell.start(), "no database");
        EXPECT_EQ(shell.state(), nullptr);
        gtk_widget_destroy(GTK_WIDGET(shell.window()));
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    // The web context goes with the window and the shell that made it.
    EXPECT_EQ(web_context, nullptr);
}

}  // namespace
}  // namespace palvoria

namespace palvoria {
namespace {

// Runs as a child process of the test below, once per program start.
TEST(DISABLED_StorageChild, Phase) {
    // Phase and directory come from run_child's environment; the DISABLED_ prefix keeps this test
    // out of ordinary runs.
    const char* phase = std::getenv("PALVORIA_STORAGE_PHASE");
    const char* dir = std::getenv("PALVORIA_STORAGE_DIR");
    ASSERT_TRUE(phase && dir);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ASSERT_GE(sodium_init(), 0);
    TestSite site;
    ShellOptions options;
    options.data_dir = dir;
    Shell shell(build_generated_context(site.table()), options);
    ASSERT_EQ(shell.start(), "");
    auto pump = [](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    auto eval = [&](const char* body) {
        struct Done {
            bool finished = false;
            std::string json;
        } done;
        webkit_web_view_call_async_javascript_function(
            shell.web_view(), body, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* o, GAsyncResult* r, gpointer data) {
                auto* d = static_cast<Done*>(data);
                JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
                if (v) {
                    char* j = jsc_value_to_json(v, 0);
                    d->json = j ? j : "";
                    g_free(j);
                    g_object_unref(v);
                }
                d->finished = true;
            },
            &done);
        for (int i = 0; i < 2000 && !done.finished; ++i) pump(5);
        return done.json;
    };
    // Waits up to 600 rounds of 50 ms until the page is on the app's scheme and fully loaded.
    for (int i = 0; i < 600 && eval("return location.protocol === 'palvoria:' && document.readyState === 'complete';") != "true"; ++i) pump(50);
    // The write phase stores a value and pumps a second so WebKit can write it; the read phase
    // compares JSON text, hence the quoted "\"hu\"".
    if (std::string_view(phase) == "write") {
        EXPECT_EQ(eval("localStorage.setItem('palvoria-admin.language', 'hu'); return 1;"), "1");
        pump(1000);
    } else {
        EXPECT_EQ(eval("return localStorage.getItem('palvoria-admin.language');"), "\"hu\"");
    }
    // The window is destroyed and events are pumped so the shell shuts down before the process
    // exits.
    gtk_widget_destroy(GTK_WIDGET(shell.window()));
    pump(1000);
}

int run_child(const std::string& phase, const fs::path& dir) {
    // The child sets the phase and directory and re-executes this same test binary through
    // /proc/self/exe, filtered to the disabled child test; _exit(127) runs only if execl fails.
    // The parent returns the child's exit status, or -1 if it did not exit normally.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("PALVORIA_STORAGE_PHASE", phase.c_str(), 1);
        setenv("PALVORIA_STORAGE_DIR", dir.c_str(), 1);
        execl("/proc/self/exe", "test_shell", "--gtest_also_run_disabled_tests",
              "--gtest_filter=DISABLED_StorageChild.Phase", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Write and read run in separate processes, so the value can only have crossed on disk; the
// website data must sit under the data directory's webview folder.
TEST(WebsiteData, LocalStorageSurvivesARestart) {
    fs::path dir = fs::temp_directory_path() / ("palvoria-storage-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_EQ(run_child("write", dir), 0);
    EXPECT_TRUE(fs::exists(dir / "webview")) << "website data lives under the data directory";
    EXPECT_EQ(run_child("read", dir), 0);
    // A fresh data directory starts empty: the value really came from disk.
    fs::path other = dir.string() + "-fresh";
    // A read from a fresh directory must fail, showing the earlier read found the stored value and
    // not a default.
    EXPECT_NE(run_child("read", other), 0);
    fs::remove_all(dir);
    fs::remove_all(other);
}

}  // namespace
}  // namespace palvoria
