#pragma once
// A shared state for command tests: a real SQLite file (migrated) in a fresh
// temporary directory, an in-memory secret store (or one given), an empty
// session slot, and client options that trust the fake servers' test CA.
// Commands are called through their handlers with a JSON argument object.
//
//   TestAppState t;
//   auto r = call_command(cmd_list_profiles, t.app(), Json::object());
//   ASSERT_TRUE(r.value) << r.describe();

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <utility>

#include "api/client.h"
#include "api/nas_session.h"
#include "api/server_session.h"
#include "app_state.h"
#include "commands/registry.h"
#include "core/command_error.h"
#include "db/database.h"
#include "db/migrate.h"
#include "secrets/secret_store.h"
#include "support/test_pki.h"

namespace palvoria::testing {

class TestAppState {
public:
    explicit TestAppState(std::shared_ptr<SecretStore> store = nullptr) {
        dir_ = std::filesystem::temp_directory_path() / ("palvoria-state-" + Uuid::random_v4().to_string());
        std::filesystem::create_directories(dir_);
        auto db = migrate_db((dir_ / "palvoria-admin.db").string());
        if (!db.ok()) throw std::runtime_error("cannot open the test database: " + error_message(db.error()));
        if (!store) {
            memory_ = std::make_shared<MemorySecretStore>();
            store = memory_;
        }
        state_ = std::make_shared<AppState>();
        state_->db = std::make_shared<PoisonableMutex<Database>>(std::move(db).value());
        state_->secrets = std::move(store);
        state_->server_session = std::make_shared<SessionSlot<ServerSession>>();
        state_->nas_session = std::make_shared<SessionSlot<NasSession>>();
        state_->bulk_gate = std::make_shared<std::mutex>();
        ClientOptions options;
        options.ca_pem = test_pki().ca_pem;
        state_->client_options = std::make_shared<const ClientOptions>(std::move(options));
    }
    ~TestAppState() {
        state_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TestAppState(const TestAppState&) = delete;
    TestAppState& operator=(const TestAppState&) = delete;

    AppState& app() { return *state_; }
    std::shared_ptr<AppState> shared() { return state_; }
    // The in-memory store (null when another store was given).
    MemorySecretStore* memory_secrets() { return memory_.get(); }

    // Runs one statement on the database, under its lock.
    std::int64_t exec(std::string_view sql, std::initializer_list<SqlValue> params = {}) {
        auto db = state_->db->lock_or_error();
        if (!db.ok()) throw std::runtime_error("poisoned test database");
        auto n = (*db.value()).execute(sql, params);
        if (!n.ok()) throw std::runtime_error("SQL failed: " + error_message(n.error()));
        return n.value();
    }
    // The first column of the first row as text (nullopt for NULL or no row).
    std::optional<std::string> query_text(std::string_view sql, std::initializer_list<SqlValue> params = {}) {
        auto db = state_->db->lock_or_error();
        if (!db.ok()) throw std::runtime_error("poisoned test database");
        auto stmt = (*db.value()).prepare(sql, params);
        if (!stmt.ok()) throw std::runtime_error("SQL failed: " + error_message(stmt.error()));
        auto row = stmt.value().step();
        if (!row.ok() || !row.value()) return std::nullopt;
        return stmt.value().get_optional_text(0);
    }

    // The profile id of the session in the slot, if any.
    std::optional<Uuid> session_profile() {
        std::lock_guard lock(state_->server_session->mutex);
        if (!state_->server_session->value) return std::nullopt;
        return state_->server_session->value->profile_id;
    }

private:
    std::filesystem::path dir_;
    std::shared_ptr<MemorySecretStore> memory_;
    std::shared_ptr<AppState> state_;
};

// What a handler answered.
struct CallResult {
    std::optional<Json> value;           // a result
    std::optional<CommandError> error;   // a CommandError
    std::optional<std::string> args_error;  // the shell's plain argument text
    std::optional<Json> rejection;          // a CommandRejection's whole value (error holds its first three)

    std::string code() const { return error ? error->code : std::string(); }
    std::string describe() const {
        if (value) return "result " + value->dump();
        if (error) return "error " + serialize_command_error(*error);
        return "argument error " + args_error.value_or("");
    }
};

// How call_command waits out a command's CommandLater pauses: it sleeps,
// unless a test puts in a recorder.
inline std::function<void(std::chrono::nanoseconds)>& later_pause() {
    static std::function<void(std::chrono::nanoseconds)> pause = [](std::chrono::nanoseconds d) {
        std::this_thread::sleep_for(d);
    };
    return pause;
}

// Runs the handler on this thread, its CommandLater steps included.
inline CallResult call_command(CommandHandler handler, AppState& state, Json args,
                               std::string_view name = "test") {
    std::optional<Json> arguments(std::move(args));
    ChannelFactory channels;
    Args reader(name, &arguments, &channels);
    CallResult out;
    try {
        CommandOutcome outcome = handler(state, reader);
        while (auto later = outcome.later()) {
            later_pause()(later->delay);
            outcome = later->next();
        }
        if (auto& rejected = outcome.rejection()) {
            out.rejection = *rejected;
            auto parsed = parse_command_error(rejected->dump());
            if (parsed.ok()) out.error = std::move(parsed).value();
            return out;
        }
        auto& v = outcome.get();
        if (auto* j = std::get_if<Json>(&v)) out.value = std::move(*j);
        else if (auto* e = std::get_if<AppError>(&v)) out.error = to_command_error(*e);
        else out.error = std::get<CommandError>(v);
    } catch (const ArgsError& e) {
        out.args_error = e.what();
    } catch (const ArgsRefused& e) {
        out.error = to_command_error(e.error());
    }
    return out;
}

}  // namespace palvoria::testing
