#include "bulk/run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "api/admin_groups.h"
#include "api/admin_libraries.h"
#include "api/admin_links.h"
#include "api/admin_shares.h"
#include "api/admin_users.h"
#include "api/server_session.h"
#include "api/server_time.h"
#include "api/text.h"
#include "bulk/journal.h"
#include "db/database.h"

namespace palvoria::bulk {
namespace {

// Said by every journal failure after the run was written: the admin must not
// simply try again, since the steps before the failure have reached the server.
constexpr std::string_view kStepsMayHaveRun =
    "egyes lépések már lefuthattak a szerveren — a futásnapló mutatja, melyek";

AppError after_steps_began(AppError e) {
    auto with_note = [](const ErrorObjectPtr& o) {
        return make_error_object(fmt::format("{} ({})", o ? o->text : std::string(), kStepsMayHaveRun),
                                 o ? o->source : nullptr, o ? o->diag : std::string());
    };
    switch (e.kind()) {
        case ErrorKind::Sqlite: return AppError::Sqlite(with_note(error_source(e)));
        case ErrorKind::Json: return AppError::Json(with_note(error_source(e)));
        case ErrorKind::Other: return AppError::Other(with_note(error_source(e)));
        default: return e;
    }
}

// An exclusive flock on the run lock file, held while the object lives.
class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock() {
        if (fd_ >= 0) ::close(fd_);
    }

    // true when taken, false when another run (of any instance) holds it.
    Result<bool> take(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return open_error(path, errno);
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return false;
            return open_error(path, errno);
        }
    }

private:
    static AppError open_error(const std::filesystem::path& path, int err) {
        return AppError::Other(fmt::format("a bulk-futás zárfájlja nem használható: {}: {} (os error {})",
                                           path.string(), std::strerror(err), err));
    }
    int fd_ = -1;
};

// The lock file lives beside the database, in the data directory. A
// connection without a file of its own has nothing to share with another
// process.
Result<std::optional<std::filesystem::path>> run_lock_path(AppState& state) {
    PALVORIA_TRY(auto db, state.db->lock_or_error());
    const std::string& path = db->path();
    if (path.empty() || path == ":memory:" || path.starts_with("file:"))
        return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::filesystem::path(path).parent_path() /
                                                std::string(kRunLockFileName));
}

bool is_trimmed_address(std::string_view email) { return !email.empty() && trim_unicode(email) == email; }

}  // namespace

Result<Uuid> session_profile_id(const AppState& state) {
    if (!state.server_session) return AppError::NotConnectedToServer();
    std::lock_guard lock(state.server_session->mutex);
    if (!state.server_session->value) return AppError::NotConnectedToServer();
    return state.server_session->value->profile_id;
}

Json BulkRunResult::to_json() const {
    Json j = Json::object();
    j["runId"] = run_id;
    j["status"] = status;
    Json list = Json::array();
    for (const auto& o : steps) {
        Json item = Json::object();
        item["step"] = bulk::to_json(o.step);
        item["error"] = o.error ? command_error_to_json(*o.error) : Json(nullptr);
        list.push_back(std::move(item));
    }
    j["steps"] = std::move(list);
    return j;
}

Result<void> perform_step(const ApiClient& client, const BulkStep& step, std::string_view target_email,
                          std::string_view target_label) {
    return std::visit(
        [&](const auto& s) -> Result<void> {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, RemoveFromGroup>) {
                return delete_group_member(client, s.group_id, target_email);
            } else if constexpr (std::is_same_v<T, AddToGroup>) {
                PALVORIA_TRY(AddMembersOutcome added,
                             post_group_members(client, s.group_id, {std::string(target_email)}));
                return check_add_failures(added);
            } else if constexpr (std::is_same_v<T, Deactivate>) {
                UserUpdateInput change;
                change.is_active = false;
                PALVORIA_TRY(DecodedUser user, put_user(client, target_email, change));
                (void)user;
                return ok();
            } else if constexpr (std::is_same_v<T, RevokeLink>) {
                auto kind = parse_link_kind(s.link_kind);
                if (!kind) return AppError::InvalidRequestData(cut_for_message(s.link_kind));
                return delete_link(client, *kind, s.token);
            } else if constexpr (std::is_same_v<T, RevokeShare>) {
                return delete_share(client, s.repo_id,
                                    ShareTarget::user(std::string(target_email), std::string(target_label)));
            } else {
                static_assert(std::is_same_v<T, TransferLibrary>);
                LibraryUpdate change;
                change.owner = s.new_owner;
                change.reshare = s.reshare;
                PALVORIA_TRY(CheckedLibrary library, put_library(client, s.repo_id, change));
                (void)library;
                return ok();
            }
        },
        step);
}

Result<BulkRunResult> run(AppState& state, const BulkPlan& plan, std::shared_ptr<ChannelSink> progress,
                          const RunOptions& options) {
    std::unique_lock gate(*state.bulk_gate, std::try_to_lock);
    if (!gate.owns_lock()) return AppError::BulkAlreadyRunning();
    RunLock run_lock;
    PALVORIA_TRY(auto lock_path, run_lock_path(state));
    if (lock_path) {
        PALVORIA_TRY(bool taken, run_lock.take(*lock_path));
        if (!taken) return AppError::BulkAlreadyRunning();
    }

    if (!is_trimmed_address(plan.target_email)) return AppError::EmptyUsername();
    PALVORIA_TRY(Uuid profile_id, session_profile_id(state));
    PALVORIA_TRY(ApiClient client, client_from_state(state));
    const std::string target_email = plan.target_email;
    const std::string target_label = plan.target_label;

    ProgressReporter reporter(std::move(progress), options.clock);

    std::int64_t run_id = 0;
    {
        PALVORIA_TRY(auto db, state.db->lock_or_error());
        PALVORIA_TRY(run_id, insert_bulk_run(*db, profile_id.to_string(), plan, Timestamp::now()));
    }

    const auto total = plan.steps.size() > std::numeric_limits<std::uint32_t>::max()
                           ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(plan.steps.size());
    reporter.phase(std::string(kExecutingPhase), total);

    BulkRunResult result;
    result.run_id = run_id;
    result.steps.reserve(plan.steps.size());
    bool any_failed = false;
    std::uint32_t seq = 0;
    for (const auto& step : plan.steps) {
        std::optional<CommandError> error;
        if (auto done = perform_step(client, step, target_email, target_label); !done) {
            error = to_command_error(done.error());
            any_failed = true;
        }
        {
            auto db = state.db->lock_or_error();
            if (!db) return after_steps_began(std::move(db).error());
            if (auto recorded = update_bulk_step(*db.value(), run_id, seq, error); !recorded)
                return after_steps_began(std::move(recorded).error());
        }
        reporter.advance();
        result.steps.push_back(StepOutcome{step, std::move(error)});
        ++seq;
    }
    reporter.finish();

    result.status = std::string(any_failed ? kRunCompletedWithFailures : kRunCompleted);
    {
        auto db = state.db->lock_or_error();
        if (!db) return after_steps_began(std::move(db).error());
        if (auto closed = finish_bulk_run(*db.value(), run_id, result.status, Timestamp::now()); !closed)
            return after_steps_began(std::move(closed).error());
    }
    return result;
}

}  // namespace palvoria::bulk
