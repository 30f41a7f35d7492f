#pragma once
// The program's 80 commands: their names, the call a task receives, the
// argument reader and the handler table.
//
// How a command is added or implemented
// -------------------------------------
// Every command is listed once in PALVORIA_COMMANDS below (name, area file).
// The list declares one handler per command,
//
//     CommandOutcome cmd_<name>(AppState& state, const Args& args);
//
// and builds the handler table from it, so nothing else is edited centrally.
// Each area file (src/commands/users.cpp, groups.cpp, …) defines the handlers
// of its area: read every argument first, in the documented order, through
// `args` (a bad argument throws and the call is rejected with the plain
// "invalid args" text), then do the work and return the result, an AppError
// or a CommandError:
//
//     CommandOutcome cmd_delete_user(AppState& state, const Args& args) {
//         auto email = args.string("email");
//         PALVORIA_TRY(auto client, with_client(state));
//         …
//         return Json(nullptr);
//     }
//
// The task wrapper answers the call exactly once: a thrown exception becomes
// internalError, and so does a reply handle dropped unanswered.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_state.h"
#include "core/command_error.h"
#include "core/error.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"
#include "core/uuid.h"
#include "progress/channel.h"

namespace palvoria {

// clang-format off
#define PALVORIA_COMMANDS(X)                                   \
    /* connections and sessions */                             \
    X(list_profiles, profiles) X(create_profile, profiles)     \
    X(update_profile, profiles) X(delete_profile, profiles)    \
    X(connect, session) X(authenticate, session)               \
    X(disconnect, session) X(sign_out, session)                \
    /* users and groups */                                     \
    X(list_users, users) X(search_users, users)                \
    X(create_user, users) X(update_user, users)                \
    X(delete_user, users) X(reset_user_password, users)        \
    X(set_user_password, users)                                \
    X(list_groups, groups) X(search_groups, groups)            \
    X(create_group, groups) X(rename_group, groups)            \
    X(transfer_group_owner, groups) X(delete_group, groups)    \
    X(count_group_libraries, groups)                           \
    X(list_group_libraries, groups)                            \
    X(list_group_members, groups) X(add_group_members, groups) \
    X(remove_group_member, groups)                             \
    X(set_group_member_admin, groups)                          \
    X(list_user_groups, groups) X(add_user_to_group, groups)   \
    X(remove_user_from_group, groups)                          \
    /* libraries and contents */                               \
    X(list_libraries, libraries)                               \
    X(search_libraries_by_name, libraries)                     \
    X(search_libraries_by_owner, libraries)                    \
    X(rename_library, libraries) X(set_library_status, libraries) \
    X(transfer_library, libraries) X(delete_library, libraries) \
    X(list_trash_libraries, libraries)                         \
    X(restore_library, libraries) X(purge_library, libraries)  \
    X(empty_library_trash, libraries)                          \
    X(list_library_contents, libraries)                        \
    X(delete_dirent, libraries)                                \
    X(library_history_limit, libraries)                        \
    X(set_library_history_limit, libraries)                    \
    X(system_library, libraries)                               \
    X(upload_to_system_library, libraries)                     \
    X(download_dirent_to, libraries)                           \
    /* shares, links and access */                             \
    X(list_links, shares) X(get_link, shares) X(revoke_link, shares) \
    X(list_library_shares, shares)                             \
    X(update_library_share, shares)                            \
    X(revoke_library_share, shares) X(list_share_map, shares)  \
    X(list_user_access, access) X(export_share_report, report) \
    /* server dashboard */                                     \
    X(dashboard_overview, dashboard) X(dashboard_series, dashboard) \
    X(dashboard_devices, dashboard)                            \
    X(set_profile_stats_range, dashboard)                      \
    /* bulk onboarding and offboarding */                      \
    X(plan_offboarding, bulk) X(plan_onboarding, bulk)         \
    X(execute_bulk_plan, bulk) X(list_bulk_runs, bulk)         \
    X(list_bulk_run_steps, bulk)                               \
    /* NAS file access */                                      \
    X(nas_status, nas) X(save_nas_connection, nas)             \
    X(delete_nas_connection, nas) X(set_nas_enabled, nas)      \
    X(test_nas_connection, nas) X(nas_connect, nas)            \
    X(nas_disconnect, nas) X(list_nas_dir, nas)                \
    X(create_nas_folder, nas) X(rename_nas_entry, nas)         \
    X(delete_nas_entries, nas) X(move_nas_entries, nas)        \
    X(upload_nas_file, nas) X(download_nas_file, nas)
// clang-format on

enum class CommandId : std::uint8_t {
#define PALVORIA_X(name, area) name,
    PALVORIA_COMMANDS(PALVORIA_X)
#undef PALVORIA_X
};

inline constexpr std::size_t kCommandCount = 0
#define PALVORIA_X(name, area) +1
    PALVORIA_COMMANDS(PALVORIA_X)
#undef PALVORIA_X
    ;

std::string_view command_name(CommandId id) noexcept;

// The dispatch rule: the name's length picks the candidates, each compared
// byte for byte. No allocation, no hashing, no folding or trimming.
std::optional<CommandId> find_command(std::string_view name) noexcept;

// ---------------------------------------------------------------- replies

// Where an answer goes. The shell implements it; answers are JSON values and
// the implementation serialises them on the calling thread.
class ReplyTarget {
public:
    virtual ~ReplyTarget() = default;
    virtual void resolve(Json value) = 0;
    // A result already written as JSON text; a target that only takes values
    // reads it back.
    virtual void resolve_text(std::string json_text) { resolve(Json::parse(json_text)); }
    // `error` is the CommandError object or a plain text.
    virtual void reject(Json error) = 0;
};

// The one answer of a call. Move-only; a handle destroyed without an answer
// rejects with internalError, so no call is left hanging.
class ReplyHandle {
public:
    ReplyHandle() = default;
    ReplyHandle(std::unique_ptr<ReplyTarget> target, std::string command)
        : target_(std::move(target)), command_(std::move(command)) {}
    ReplyHandle(ReplyHandle&&) noexcept = default;
    ReplyHandle& operator=(ReplyHandle&& other) noexcept;
    ReplyHandle(const ReplyHandle&) = delete;
    ReplyHandle& operator=(const ReplyHandle&) = delete;
    ~ReplyHandle();

    void resolve(Json value);
    void resolve_text(std::string json_text);
    void reject(Json error);
    void reject_text(std::string text) { reject(Json(std::move(text))); }
    void reject_error(const AppError& error);
    bool pending() const noexcept { return target_ != nullptr; }
    // Gives up the call without answering (the shell answers "not found").
    void release() noexcept;

private:
    std::unique_ptr<ReplyTarget> target_;
    std::string command_;
};

// Turns a channel argument's number into the sending end.
using ChannelFactory = std::function<std::shared_ptr<ChannelSink>(std::uint32_t id)>;

// One call of a command, as the shell hands it over; moved into the task.
struct CommandCall {
    std::string name;
    // The argument object; nullopt when the transport carried a raw byte body.
    std::optional<Json> args;
    ReplyHandle reply;
    std::string window_label = "main";
    ChannelFactory channels;
};

// ---------------------------------------------------------------- arguments

// An argument that cannot be read; the task rejects the call with `text`.
class ArgsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An argument of the right type whose value the command refuses before
// anything is sent (a page number below 1): the call fails with `error` as
// its CommandError.
class ArgsRefused : public std::exception {
public:
    explicit ArgsRefused(AppError error) : error_(std::move(error)) {}
    const AppError& error() const noexcept { return error_; }
    const char* what() const noexcept override { return "argument refused"; }

private:
    AppError error_;
};

// Thrown by record readers used with Args::decode: the JSON reader's
// description of what is wrong; the argument's key is added around it.
class ArgTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The JSON reader's description of a wrong type, in the form "invalid type:
// <found>, expected <what>". Values are never echoed (they may be secrets).
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);

// The strict reader of a call's arguments, by camelCase key. Required readers
// throw ArgsError when the key is missing (or the arguments are no object) or
// the value has another type; optional readers give nullopt for a missing key
// or null. Extra keys are ignored.
class Args {
public:
    Args(std::string_view command, const std::optional<Json>* args, const ChannelFactory* channels)
        : command_(command), args_(args), channels_(channels) {}

    std::string_view command() const { return command_; }

    bool boolean(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    std::int64_t i64(std::string_view key) const;
    std::string string(std::string_view key) const;
    Uuid uuid(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    const Json& array(std::string_view key) const;
    const Json& object(std::string_view key) const;
    // Any JSON value but a missing key (records read by their own reader).
    const Json& value(std::string_view key) const;
    std::shared_ptr<ChannelSink> channel(std::string_view key) const;
    // A 1-based page number: u32, and below 1 refused with InvalidRequestData
    // (ArgsRefused) so that no paged request ever asks for page 0.
    std::uint32_t page(std::string_view key) const;

    std::optional<bool> opt_boolean(std::string_view key) const;
    std::optional<std::uint32_t> opt_u32(std::string_view key) const;
    std::optional<std::int64_t> opt_i64(std::string_view key) const;
    std::optional<std::string> opt_string(std::string_view key) const;
    std::optional<Uuid> opt_uuid(std::string_view key) const;
    std::optional<std::vector<std::string>> opt_strings(std::string_view key) const;
    std::optional<Json> opt_object(std::string_view key) const;

    // A record: `reader` turns the JSON value into T or throws ArgTypeError
    // with its description ("missing field `x`", "invalid type: …, expected
    // struct ProfileInput"); that becomes the "invalid args" text.
    template <class T, class Reader>
    T decode(std::string_view key, Reader&& reader) const {
        const Json& v = value(key);
        try {
            return reader(v);
        } catch (const ArgTypeError& e) {
            fail(key, e.what());
        }
    }

    // The "invalid args `{key}` for command `{cmd}`: {description}" failure.
    [[noreturn]] void fail(std::string_view key, std::string_view description) const;

private:
    // nullptr when the key is absent; throws for a byte payload.
    const Json* find(std::string_view key) const;
    const Json& require(std::string_view key) const;

    std::string_view command_;
    const std::optional<Json>* args_;
    const ChannelFactory* channels_;
};

// ---------------------------------------------------------------- handlers

// A rejection whose value is a CommandError object with members of its own
// beside code, message and detail (the caller still reads it as the error).
struct CommandRejection {
    Json error;
};

class CommandOutcome;

// The rest of a command that waits (a NAS move polled until its task ends):
// `next` runs on a worker once `delay` has passed, and no worker is held
// meanwhile. Its outcome may be another CommandLater. `next` must not use the
// call's Args, which are gone by then.
struct CommandLater {
    std::chrono::nanoseconds delay{0};
    std::function<CommandOutcome()> next;
};

// What a handler returns: a JSON result (null for none), an AppError (turned
// into its CommandError), a ready CommandError, a CommandRejection or a
// CommandLater. A big result may come as JSON text, written once and answered
// as it is.
class CommandOutcome {
public:
    CommandOutcome(CommandLater later) : later_(std::make_shared<CommandLater>(std::move(later))) {}  // NOLINT
    CommandOutcome(CommandRejection rejection) : rejection_(std::move(rejection.error)) {}  // NOLINT
    CommandOutcome(JsonText text) : text_(std::move(text.text)) {}  // NOLINT
    CommandOutcome(Result<JsonText> result) {  // NOLINT
        if (result) text_ = std::move(result).value().text;
        else v_ = std::move(result).error();
    }
    CommandOutcome(Json value) : v_(std::move(value)) {}  // NOLINT: implicit by design
    CommandOutcome(AppError error) : v_(std::move(error)) {}  // NOLINT
    CommandOutcome(CommandError error) : v_(std::move(error)) {}  // NOLINT
    CommandOutcome(Result<Json> result)  // NOLINT
        : v_(result ? std::variant<Json, AppError, CommandError>(std::move(result).value())
                    : std::variant<Json, AppError, CommandError>(std::move(result).error())) {}
    CommandOutcome(Result<void> result)  // NOLINT
        : v_(result ? std::variant<Json, AppError, CommandError>(Json(nullptr))
                    : std::variant<Json, AppError, CommandError>(std::move(result).error())) {}

    // A text result is read back into a value here.
    const std::variant<Json, AppError, CommandError>& get() const {
        settle();
        return v_;
    }
    std::variant<Json, AppError, CommandError>& get() {
        settle();
        return v_;
    }
    // The result's JSON text when the handler wrote it as text.
    std::optional<std::string>& text() { return text_; }
    // Set for a CommandRejection; get() then holds null and is not used.
    std::optional<Json>& rejection() { return rejection_; }
    // Set for a CommandLater; nothing else is then used.
    std::shared_ptr<CommandLater>& later() { return later_; }

private:
    void settle() const {
        if (text_) {
            v_ = Json::parse(*text_);
            text_.reset();
        }
    }

    mutable std::variant<Json, AppError, CommandError> v_;
    mutable std::optional<std::string> text_;
    std::optional<Json> rejection_;
    std::shared_ptr<CommandLater> later_;
};

using CommandHandler = CommandOutcome (*)(AppState& state, const Args& args);

#define PALVORIA_X(name, area) CommandOutcome cmd_##name(AppState& state, const Args& args);
PALVORIA_COMMANDS(PALVORIA_X)
#undef PALVORIA_X

CommandHandler command_handler(CommandId id) noexcept;

// Runs one accepted call to its single answer (the body of a command task).
void run_command_task(CommandId id, CommandCall call, AppState& state);

// The dispatcher registered with the shell: false when the name is not a
// command (the call is released unanswered); true when its task has been
// started on the worker pool.
bool invoke_handler(CommandCall& call, const std::shared_ptr<AppState>& state);

}  // namespace palvoria
