#pragma once
// Two pools: `worker_pool()` runs command tasks; `blocking_pool()` runs Secret
// Service calls and blocking file work. Both grow a thread per waiting job up
// to their cap, so a task that waits on a lock never starves the holder.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/result.h"

namespace palvoria {

class ThreadPool {
public:
    ThreadPool(std::string name, std::size_t max_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs the job on a pool thread. Jobs must not throw (anything thrown is
    // caught and dropped here; callers wrap their own bodies).
    void post(std::function<void()> job);

private:
    void worker_loop();

    std::string name_;
    std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

ThreadPool& worker_pool();
ThreadPool& blocking_pool();

// Posts `job` to the worker pool once `delay` has passed. One timer thread
// keeps the waiting jobs, so a task that waits between polls holds no worker.
void post_after(std::chrono::nanoseconds delay, std::function<void()> job);

// The text of a blocking task that ended abnormally, as the caller reports it.
std::string join_error_text(std::string_view task, std::exception_ptr e);

// Runs `f` on the blocking pool and waits for it. `f` returns Result<T>; a
// throwing `f` becomes Other with the join failure's text.
template <class F>
auto run_blocking(std::string_view task, F f) -> decltype(f()) {
    using R = decltype(f());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    blocking_pool().post([promise, f = std::move(f)]() mutable {
        try {
            promise->set_value(f());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return future.get();
    } catch (...) {
        return AppError::Other(join_error_text(task, std::current_exception()));
    }
}

}  // namespace palvoria
