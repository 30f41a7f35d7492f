// palvoria-admin-e2e: the program with two test-only additions, built only
// with -DPALVORIA_E2E=ON and never installed.
//  --automation      allows WebDriver automation (ephemeral website data; the
//                    automation session drives the one view; closing the
//                    view closes the window).
//  PALVORIA_E2E_CA   names a PEM file of an extra CA certificate to trust
//                    (the fake servers' CA; the updater trusts only it).
//  PALVORIA_E2E_UPDATER_ENDPOINT, PALVORIA_E2E_UPDATER_PUBKEY
//                    the manifest address and the base64 public-key file of
//                    a fake update server, in place of the built-in ones.
//  PALVORIA_E2E_DIALOG_ANSWERS
//                    names a directory of answers to native open and save
//                    dialogs: each dialog takes the lowest-named *.json file
//                    there (a JSON array of paths, or null for "cancelled")
//                    and deletes it; with none left, the dialog is cancelled.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/identity.h"
#include "lib.h"
#include "shell/shell.h"
#include "updater/settings.h"

namespace {

WebKitWebView* g_view = nullptr;
std::string g_extra_ca_pem;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "palvoria-admin-e2e");
    webkit_application_info_set_version(info, 1, 2, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

// The next queued answer of the test (see PALVORIA_E2E_DIALOG_ANSWERS).
std::optional<std::vector<std::string>> next_dialog_answer(const std::filesystem::path& directory) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::vector<std::filesystem::path> queued;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
        if (entry.path().extension() == ".json") queued.push_back(entry.path());
    if (queued.empty()) return std::nullopt;
    std::sort(queued.begin(), queued.end());
    std::ifstream in(queued.front());
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::filesystem::remove(queued.front(), ec);
    palvoria::Json answer = palvoria::Json::parse(text, nullptr, false);
    if (!answer.is_array()) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& p : answer)
        if (p.is_string()) paths.push_back(p.get<std::string>());
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    palvoria::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            options.ephemeral = true;
            options.controlled_by_automation = true;
            options.on_view_created = [](WebKitWebContext* context, WebKitWebView* view, GtkWindow*) {
                g_view = view;
                webkit_web_context_set_automation_allowed(context, TRUE);
                g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
            };
        }
    }
    if (const char* ca = std::getenv("PALVORIA_E2E_CA"); ca && *ca) {
        std::ifstream in(ca);
        std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            std::fprintf(stderr, "PALVORIA_E2E_CA does not name a PEM certificate: %s\n", ca);
            return 2;
        }
        // Kept for the HTTPS client's trust settings (the fake servers' CA).
        g_extra_ca_pem = std::move(pem);
    }
    const char* endpoint = std::getenv("PALVORIA_E2E_UPDATER_ENDPOINT");
    const char* pubkey = std::getenv("PALVORIA_E2E_UPDATER_PUBKEY");
    if ((endpoint && *endpoint) || (pubkey && *pubkey)) {
        palvoria::Json section = palvoria::updater::built_in_updater_section();
        if (endpoint && *endpoint) section["endpoints"] = palvoria::Json::array({std::string(endpoint)});
        if (pubkey && *pubkey) section["pubkey"] = std::string(pubkey);
        options.updater_section = std::move(section);
    }
    if (const char* answers = std::getenv("PALVORIA_E2E_DIALOG_ANSWERS"); answers && *answers) {
        options.dialog_answerer = [directory = std::filesystem::path(answers)](bool) {
            return next_dialog_answer(directory);
        };
    }
    palvoria::run_with(options);
}
