// Reply path benchmark, run by hand (not part of ctest):
//
//   build/reply_path_bench [rounds=20]
//
// Compares a command's whole native reply path (arguments read, request,
// decode, the result's JSON text, the arguments the shell hands to the web
// view's page function) with the same HTTPS request made directly (request and body
// only), for list_users of 25 and 1,000 users; and times the reply of a share
// map of 5,000 libraries against a direct request for a body of its size.
// Beside each, what building the reply as script source (a string literal
// of the envelope, the earlier transport) would add. The web view's own part
// is measured in the real program by tests/bench/reply_path_web.py.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "commands/share_map.h"
#include "shell/bridge.h"
#include "page_target.h"
#include "support/fake_seafile.h"

using namespace palvoria;
using namespace palvoria::testing;
using Clock = std::chrono::steady_clock;

namespace {

// The earlier transport: the envelope as script source.
std::string script_source(const std::string& envelope) {
    return "window.__PALVORIA_IPC__.resolve(" + js_string_literal("load:1") + ", " + js_string_literal(envelope) + ");";
}

Json user_json(std::size_t i) {
    return {{"email", fmt::format("user{:05}@example.org", i)},
            {"name", fmt::format("Felhasználó Ödön {:05}", i)},
            {"contact_email", fmt::format("user{:05}@mail.example.org", i)},
            {"login_id", ""},
            {"is_staff", false},
            {"is_active", true},
            {"quota_usage", 123456789},
            {"quota_total", -2},
            {"role", "default"},
            {"create_time", "2024-01-02T03:04:05+00:00"},
            {"last_login", "2024-05-06T07:08:09+00:00"},
            {"last_access_time", "2024-05-06T07:08:09+00:00"},
            {"avatar_url", "https://example.org/avatar/x.png"},
            {"institution", ""},
            {"is_ldap_user", false}};
}

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double time_ms(int rounds, F&& f) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        f();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median_ms(samples);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    FakeSeafile server;
    auto client = server.make_client("T").value();
    AppState state;
    state.server_session = std::make_shared<SessionSlot<ServerSession>>();
    state.server_session->value = ServerSession{client, {}, {11, 0, 3}, Edition::Ce, Uuid::random_v4()};

    for (std::size_t users : {std::size_t(25), std::size_t(1000)}) {
        Json list = Json::array();
        for (std::size_t i = 0; i < users; ++i) list.push_back(user_json(i));
        std::string body = Json{{"data", list}, {"total_count", users}}.dump();
        server.on("GET", "api/v2.1/admin/users/", FakeReply::text(200, body, "application/json"));

        double direct = time_ms(rounds, [&] {
            auto reply = api_get(client, fmt::format("api/v2.1/admin/users/?page=1&per_page={}", users));
            if (!reply.ok() || reply.value().read_text().value().size() != body.size()) std::abort();
        });
        // Where the time goes: the handler (request, decode, the result's
        // JSON text), the envelope around it, then the page function's
        // arguments (or the reply as script source).
        std::string result;
        double handler = time_ms(rounds, [&] {
            std::optional<Json> args = Json{{"page", 1}, {"perPage", users}};
            Args reader("list_users", &args, nullptr);
            auto outcome = command_handler(CommandId::list_users)(state, reader);
            if (!outcome.text()) std::abort();
            result = std::move(*outcome.text());
        });
        double envelope = time_ms(rounds, [&] { (void)ok_envelope_text(result); });
        std::string env = ok_envelope_text(result);
        double arguments = time_ms(rounds, [&] {
            g_variant_unref(g_variant_ref_sink(page_function_arguments(reply_message("load:1", env))));
        });
        double literal = time_ms(rounds, [&] { (void)script_source(env); });
        std::printf("  handler %.2f ms, envelope %.2f ms, page arguments %.2f ms (as script source: %.2f ms)\n",
                    handler, envelope, arguments, literal);
        std::size_t reply_size = 0;
        double invoke = time_ms(rounds, [&] {
            CommandCall call;
            call.name = "list_users";
            call.args = Json{{"page", 1}, {"perPage", users}};
            call.reply = ReplyHandle(std::make_unique<bench::PageTarget>(&reply_size), "list_users");
            run_command_task(CommandId::list_users, std::move(call), state);
        });
        std::printf("list_users %4zu users: body %7zu B, reply %7zu B, direct %6.2f ms, invoke %6.2f ms, ratio %.2f "
                    "(as script source %.2f)\n",
                    users, body.size(), reply_size, direct, invoke, invoke / direct, (invoke - arguments + literal) / direct);
    }

    // A share map of 5,000 libraries, one share each: the reply script alone.
    std::vector<CheckedLibrary> libraries(5000);
    std::vector<ShareLookupOutcome> outcomes;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        auto& l = libraries[i];
        l.id = fmt::format("{:08x}-0000-4000-8000-{:012x}", i, i);
        l.name = fmt::format("Könyvtár {:05}", i);
        l.owner = fmt::format("owner{:04}@example.org", i % 300);
        l.owner_name = fmt::format("Tulajdonos {:04}", i % 300);
        l.owner_contact_email = l.owner;
        outcomes.push_back({&l, ShareType::User,
                            std::vector<ShareEntry>{{ShareTarget::user(fmt::format("u{:05}@example.org", i), "Név"),
                                                     parse_share_permission("rw")}},
                            std::nullopt});
    }
    std::size_t reply_size = 0;
    double as_source = 0;
    double build = time_ms(rounds, [&] {
        std::string envelope = ok_envelope_text(write_share_map(outcomes, 5000, false).text);
        reply_size = envelope.size();
        g_variant_unref(g_variant_ref_sink(page_function_arguments(reply_message("load:1", std::move(envelope)))));
    });
    {
        const std::string envelope = ok_envelope_text(write_share_map(outcomes, 5000, false).text);
        as_source = time_ms(rounds, [&] { (void)script_source(envelope); });
    }
    std::string same_size(reply_size, 'x');
    server.on("GET", "big/", FakeReply::text(200, same_size));
    double direct = time_ms(rounds, [&] {
        auto reply = api_get(client, "big/");
        if (!reply.ok()) std::abort();
    });
    std::printf("share map 5000 libraries: reply %7zu B, reply path %6.2f ms, direct request of that size %6.2f ms, "
                "ratio %.2f (script source of it alone: %.2f ms)\n",
                reply_size, build, direct, build / direct, as_source);
    return 0;
}
