#pragma once
// Shared pieces of the NAS tests: a state with the fake NAS saved as its
// connection, command calls, a sleeper that records instead of waiting, and
// the process log captured in a file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/nas_client.h"
#include "commands/nas.h"
#include "core/log.h"
#include "support/app_state_fixture.h"
#include "support/fake_nas.h"

namespace palvoria::testing {

// Every log record of the test process, from the first use on.
inline const std::string& log_file() {
    static const std::string path = [] {
        std::string p = std::filesystem::temp_directory_path() / ("palvoria-nas-log-" + Uuid::random_v4().to_string());
        std::FILE* f = std::fopen(p.c_str(), "w");
        install_log(LogFilter::from_env_value("debug"), false, fileno(f));
        return p;
    }();
    return path;
}

inline std::string log_text() {
    std::ifstream in(log_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Pauses recorded instead of slept, for the length of a test.
class RecordedPauses {
public:
    RecordedPauses() : saved_(nas_sleeper()), saved_later_(later_pause()) {
        nas_sleeper() = [this](std::chrono::nanoseconds d) { pauses.push_back(d); };
        later_pause() = [this](std::chrono::nanoseconds d) { pauses.push_back(d); };
    }
    ~RecordedPauses() {
        nas_sleeper() = saved_;
        later_pause() = saved_later_;
    }
    std::vector<std::chrono::nanoseconds> pauses;

private:
    NasSleeper saved_;
    std::function<void(std::chrono::nanoseconds)> saved_later_;
};

inline Json nas_input(int port, std::string root = "/photo", std::string host = "127.0.0.1",
                      std::string user = "admin") {
    return Json{{"tailscaleHost", host}, {"port", port}, {"username", user}, {"remotePath", root}};
}

inline Json list_query(std::string path = "", std::uint64_t offset = 0, std::uint64_t limit = 100,
                       std::string sort_by = "name", std::string direction = "asc") {
    return Json{{"path", path}, {"offset", offset}, {"limit", limit}, {"sortBy", sort_by},
                {"sortDirection", direction}};
}

class NasTest : public ::testing::Test {
protected:
    NasTest() {
        (void)log_file();
        nas.add_account("admin", "pw");
        nas.add_folder("/photo");
        nas.add_file("/photo/a.jpg", "AAAA", 1700000000);
        nas.add_folder("/photo/2024", 1700000500);
    }

    CallResult call(CommandHandler h, Json args = Json::object()) { return call_command(h, t.app(), std::move(args)); }

    // Saves the fake as the connection (with its password), switched on.
    void configure(std::string root = "/photo", std::optional<std::string> pin = std::nullopt) {
        Json input = nas_input(nas.port(), root);
        if (pin) input["certificatePin"] = *pin;
        auto saved = call(cmd_save_nas_connection, Json{{"input", input}, {"password", "pw"}});
        ASSERT_TRUE(saved.value) << saved.describe();
        auto on = call(cmd_set_nas_enabled, Json{{"enabled", true}});
        ASSERT_TRUE(on.value) << on.describe();
    }
    void connect() {
        auto r = call(cmd_nas_connect, Json{{"password", nullptr}, {"otp", nullptr}});
        ASSERT_TRUE(r.value) << r.describe();
        ASSERT_EQ((*r.value)["status"], "connected");
    }

    RecordedPauses pauses;
    TestAppState t;
    FakeNas nas;
};

}  // namespace palvoria::testing
