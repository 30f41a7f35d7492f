/*
 * Runs queued callbacks on lazily grown pools of named threads. It also keeps delayed callbacks on
 * one timer thread, which hands each to worker_pool() when it falls due. post() queues a job under
 * the pool mutex and starts a new thread only when queued jobs outnumber idle workers. Workers
 * count themselves idle while they wait on the shared condition variable. The timer keeps its jobs
 * in a multimap ordered by time and sleeps until the earliest one is due.
 */
#include "core/thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace palvoria {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads) {}

// Workers return only once the queue is empty, so jobs queued before destruction still run before
// the joins finish.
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
    // Example: with 2 idle workers and 3 jobs now queued, a third thread starts if the cap allows;
    // with 3 idle workers, the job goes to an existing one.
    if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
        threads_.emplace_back([this] { worker_loop(); });
        // Linux limits thread names to 15 bytes plus the terminator, so longer pool names are cut.
        std::string thread_name = name_.substr(0, 15);
        pthread_setname_np(threads_.back().native_handle(), thread_name.c_str());
    }
    lock.unlock();
    cv_.notify_one();
}

void ThreadPool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // post() reads idle_ under the same mutex to decide whether the pool must grow.
        ++idle_;
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // The lock is dropped while the job runs, so post() and other workers are not held up by
        // it.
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

namespace {

class DelayedJobs {
public:
    DelayedJobs() {
        std::thread t([this] { loop(); });
        pthread_setname_np(t.native_handle(), "palvoria-timer");
        t.detach();  // lives as long as the process, like the pools
    }

    void add(std::chrono::nanoseconds delay, std::function<void()> job) {
        // A negative delay is clamped to zero, so the job is due at once.
        const auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds(0));
        {
            std::lock_guard lock(mutex_);
            jobs_.emplace(due, std::move(job));
        }
        cv_.notify_one();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = jobs_.begin();
            // begin() is the earliest due time, and jobs with equal times keep their insertion
            // order. A notify from add() restarts the check, so a newly added earlier job shortens
            // the wait.
            if (first->first > std::chrono::steady_clock::now()) {
                cv_.wait_until(lock, first->first);
                continue;
            }
            auto job = std::move(first->second);
            jobs_.erase(first);
            // The timer mutex is released before post() takes the pool's mutex, so add() does not
            // wait on the pool.
            lock.unlock();
            worker_pool().post(std::move(job));
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> jobs_;
};

}  // namespace

void post_after(std::chrono::nanoseconds delay, std::function<void()> job) {
    static auto* jobs = new DelayedJobs();
    jobs->add(delay, std::move(job));
}

// A null pointer or a non-std exception gives the plain text; a std::exception adds its what()
// message.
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
