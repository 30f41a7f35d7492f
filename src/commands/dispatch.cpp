// The dispatcher: finds the command, starts its task on the worker pool, and
// makes sure every accepted call is answered exactly once.
#include <malloc.h>

#include <exception>

#include <fmt/format.h>

#include "commands/registry.h"
#include "core/thread_pool.h"

namespace palvoria {

namespace {

// A reply this big leaves big freed buffers behind (the body, its records,
// the text), which the allocator would otherwise keep.
constexpr std::size_t kLargeReply = std::size_t{1} << 20;

Json internal_error(std::string text) {
    return to_invoke_error(to_command_error(AppError::Other(std::move(text))));
}

}  // namespace

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
    if (this != &other) {
        ReplyHandle previous(std::move(*this));  // answers if it was still pending
        target_ = std::move(other.target_);
        command_ = std::move(other.command_);
    }
    return *this;
}

ReplyHandle::~ReplyHandle() {
    if (!target_) return;
    try {
        target_->reject(internal_error(fmt::format("the command {} ended without an answer", command_)));
    } catch (...) {
    }
}

void ReplyHandle::resolve(Json value) {
    if (!target_) return;
    auto target = std::move(target_);
    target->resolve(std::move(value));
}

void ReplyHandle::resolve_text(std::string json_text) {
    if (!target_) return;
    auto target = std::move(target_);
    target->resolve_text(std::move(json_text));
}

void ReplyHandle::reject(Json error) {
    if (!target_) return;
    auto target = std::move(target_);
    target->reject(std::move(error));
}

void ReplyHandle::reject_error(const AppError& error) { reject(to_invoke_error(to_command_error(error))); }

void ReplyHandle::release() noexcept { target_.reset(); }

namespace {

// Answers the call with `outcome`; a CommandLater is run on when its time
// comes, with the reply handle handed on.
void settle(CommandOutcome outcome, std::shared_ptr<ReplyHandle> reply, const std::string& name) {
    if (auto later = outcome.later()) {
        post_after(later->delay, [later, reply, name]() {
            CommandOutcome next(Json(nullptr));
            try {
                next = later->next();
            } catch (...) {
                reply->reject(internal_error(join_error_text(name, std::current_exception())));
                return;
            }
            settle(std::move(next), reply, name);
        });
        return;
    }
    if (auto& text = outcome.text()) {
        const bool large = text->size() >= kLargeReply;
        reply->resolve_text(std::move(*text));
        outcome = CommandOutcome(Json(nullptr));
        if (large) malloc_trim(0);
        return;
    }
    if (auto& rejection = outcome.rejection()) {
        reply->reject(std::move(*rejection));
        return;
    }
    std::visit(
        [&](auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Json>)
                reply->resolve(std::move(v));
            else if constexpr (std::is_same_v<V, AppError>)
                reply->reject_error(v);
            else
                reply->reject(to_invoke_error(std::move(v)));
        },
        outcome.get());
}

}  // namespace

void run_command_task(CommandId id, CommandCall call, AppState& state) {
    Args args(call.name, &call.args, &call.channels);
    try {
        CommandOutcome outcome = command_handler(id)(state, args);
        settle(std::move(outcome), std::make_shared<ReplyHandle>(std::move(call.reply)), call.name);
    } catch (const ArgsError& e) {
        call.reply.reject_text(e.what());
    } catch (const ArgsRefused& e) {
        call.reply.reject_error(e.error());
    } catch (...) {
        call.reply.reject(internal_error(join_error_text(call.name, std::current_exception())));
    }
}

bool invoke_handler(CommandCall& call, const std::shared_ptr<AppState>& state) {
    auto id = find_command(call.name);
    if (!id) return false;
    if (!state) {
        call.reply.reject(internal_error("the program is still starting"));
        return true;
    }
    // std::function needs a copyable job; the call itself moves once.
    auto job = std::make_shared<CommandCall>(std::move(call));
    worker_pool().post([id = *id, job, state]() { run_command_task(id, std::move(*job), *state); });
    return true;
}

}  // namespace palvoria
