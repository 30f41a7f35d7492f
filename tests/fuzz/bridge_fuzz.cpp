// The bridge's incoming-message path up to the command's answer: any text
// after the run key gives exactly one answer, and every answer is JSON the
// page can read. Commands run without a server session, so nothing leaves
// the process; their argument readers see whatever the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app_state.h"
#include "api/server_session.h"
#include "commands/registry.h"
#include "core/utf8.h"
#include "shell/bridge.h"

namespace palvoria {
namespace {

constexpr std::string_view kRunKey = "00112233445566778899aabbccddeeff";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bridge fuzz: %s\n", what);
    std::abort();
}

struct CountingTarget final : ReplyTarget {
    int* answers;
    explicit CountingTarget(int* n) : answers(n) {}
    void check(const std::string& envelope) {
        ++*answers;
        auto back = Json::parse(envelope, nullptr, false);
        if (back.is_discarded() || !back.is_object()) fail("an answer is not JSON");
        // The page gets the envelope as a string argument, which must be UTF-8.
        if (!is_valid_utf8(envelope)) fail("an answer is not valid UTF-8");
    }
    void resolve(Json value) override { check(ok_envelope(value)); }
    void reject(Json error) override { check(error_envelope(error)); }
};

// Commands whose answer without a session never needs the network, the
// database or a secret store: a few of each server area.
bool runs_here(std::string_view name) {
    static const std::string_view allowed[] = {
        "list_users", "search_users", "create_user", "update_user", "delete_user",
        "reset_user_password", "set_user_password", "list_groups", "search_groups",
        "create_group", "rename_group", "transfer_group_owner", "delete_group",
        "count_group_libraries", "list_group_libraries", "list_group_members",
        "add_group_members", "remove_group_member", "set_group_member_admin",
        "list_user_groups", "add_user_to_group", "remove_user_from_group",
        "list_libraries", "rename_library", "delete_library", "list_links", "get_link",
        "revoke_link", "list_library_shares", "update_library_share", "dashboard_overview",
    };
    for (auto a : allowed)
        if (a == name) return true;
    return false;
}

}  // namespace
}  // namespace palvoria

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace palvoria;
    static AppState state = [] {
        AppState s;
        s.server_session = std::make_shared<SessionSlot<ServerSession>>();
        return s;
    }();
    const std::string body(reinterpret_cast<const char*>(data), size);
    // The form the page's invoke sends, and the bare form of postMessage.
    for (const std::string& message :
         {std::string(kRunKey) + "\ncall-1\n" + body, std::string(kRunKey) + "\n" + body}) {
        auto incoming = parse_incoming(message, kRunKey);
        if (!incoming) fail("a message with the run key was dropped");
        int answers = 0;
        {
            ReplyHandle reply(std::make_unique<CountingTarget>(&answers), incoming->cmd);
            if (incoming->error) {
                reply.reject_text("invalid args for command: " + *incoming->error);
            } else if (auto id = find_command(incoming->cmd); id && runs_here(incoming->cmd)) {
                CommandCall call;
                call.name = incoming->cmd;
                call.args = std::move(incoming->args);
                call.reply = std::move(reply);
                run_command_task(*id, std::move(call), state);
            } else {
                reply.reject_text("Command " + incoming->cmd + " not found");
            }
        }
        if (answers != 1) fail("a call was not answered exactly once");
    }
    return 0;
}
