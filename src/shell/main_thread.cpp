/*
 * Runs jobs from any thread on the default GLib main context, in the order they were posted. A
 * push schedules the drain callback only when none is pending. The drain takes one job at a time
 * under the lock and runs it outside the lock, so a job may post further jobs. An exception a job
 * throws is swallowed and draining continues.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

namespace palvoria {

namespace {

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool scheduled = false;
};

Queue& queue() {
    static Queue* q = new Queue;  // lives to the end of the process
    return *q;
}

gboolean drain(gpointer) {
    Queue& q = queue();
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(q.mutex);
            if (q.jobs.empty()) {
                // The flag is cleared under the same lock as the empty check. A concurrent push
                // therefore either lands before the check and is run by this loop, or sees the
                // flag cleared and schedules a new drain.
                q.scheduled = false;
                return G_SOURCE_REMOVE;
            }
            job = std::move(q.jobs.front());
            q.jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
        }
    }
}

}  // namespace

void dispatch_to_main(std::function<void()> job) {
    Queue& q = queue();
    bool schedule = false;
    {
        std::lock_guard lock(q.mutex);
        q.jobs.push_back(std::move(job));
        // exchange returns the old value, so only the push that flips the flag from false
        // schedules the drain.
        schedule = !std::exchange(q.scheduled, true);
    }
    if (schedule) g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace palvoria
