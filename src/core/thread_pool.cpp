#include "core/thread_pool.h"

#include <pthread.h>

#include <fmt/format.h>

namespace palvoria {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void ThreadPool::post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
        threads_.emplace_back([this] { worker_loop(); });
        std::string thread_name = name_.substr(0, 15);
        pthread_setname_np(threads_.back().native_handle(), thread_name.c_str());
    }
    lock.unlock();
    cv_.notify_one();
}

void ThreadPool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // Jobs answer their own failures; nothing may escape a pool thread.
        }
        lock.lock();
    }
}

// The pools live as long as the process: never destroyed, so exit does not
// wait for tasks still blocked on the network.
ThreadPool& worker_pool() {
    static auto* pool = new ThreadPool("palvoria-work", 256);
    return *pool;
}

ThreadPool& blocking_pool() {
    static auto* pool = new ThreadPool("palvoria-block", 64);
    return *pool;
}

std::string join_error_text(std::string_view task, std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return fmt::format("task {} panicked with message \"{}\"", task, ex.what());
    } catch (...) {
    }
    return fmt::format("task {} panicked", task);
}

}  // namespace palvoria
