// Bulk test driver: a program instance of its own on a data directory, so
// tests can kill a run half-way or hold a run while another process tries one.
//   start              the setup step only (which closes runs left open)
//   execute <plan>     the setup step, a session to PALVORIA_TEST_SERVER
//                      (trusting the PEM file PALVORIA_TEST_CA) under profile
//                      PALVORIA_TEST_PROFILE, "ready" on stderr, then
//                      execute_bulk_plan with the plan file; its answer on stdout
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "api/client.h"
#include "api/server_session.h"
#include "commands/registry.h"
#include "core/command_error.h"
#include "core/error.h"
#include "setup.h"

using namespace palvoria;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

int execute(const std::string& plan_file) {
    auto state = setup_app();
    if (!state) return fail("setup: " + error_message(state.error()));
    ClientOptions options;
    options.ca_pem = read_file(env("PALVORIA_TEST_CA"));
    auto client = ApiClient::create(env("PALVORIA_TEST_SERVER"), "T", options);
    if (!client) return fail("client: " + error_message(client.error()));
    auto profile = Uuid::parse(env("PALVORIA_TEST_PROFILE"));
    if (!profile) return fail("no profile id");
    (*state)->server_session->value = ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, *profile};

    std::optional<Json> args = Json::object();
    (*args)["plan"] = Json::parse(read_file(plan_file));
    (*args)["onProgress"] = "__CHANNEL__:1";
    std::fprintf(stderr, "ready\n");
    std::fflush(stderr);
    ChannelFactory channels;
    Args reader("execute_bulk_plan", &args, &channels);
    CommandOutcome outcome = cmd_execute_bulk_plan(**state, reader);
    const auto& v = outcome.get();
    if (const auto* j = std::get_if<Json>(&v)) {
        std::printf("%s\n", j->dump().c_str());
    } else if (const auto* e = std::get_if<AppError>(&v)) {
        std::printf("%s\n", serialize_command_error(to_command_error(*e)).c_str());
    } else {
        std::printf("%s\n", serialize_command_error(std::get<CommandError>(v)).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The locale from the environment, as gtk_init sets it in the program.
    std::setlocale(LC_ALL, "");
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start") {
        auto state = setup_app();
        return state ? 0 : fail("setup: " + error_message(state.error()));
    }
    if (mode == "execute" && argc > 2) return execute(argv[2]);
    std::fprintf(stderr, "unknown mode: %s\n", mode.c_str());
    return 2;
}
