#pragma once
// A progress channel that records what is sent (and can play a closed page),
// and a clock that only moves when the test moves it.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "progress/channel.h"

namespace palvoria::testing {

class RecordingChannel : public ChannelSink {
public:
    bool send(const Json& message) override {
        std::lock_guard lock(mutex_);
        ++attempts_;
        if (closed_) return false;
        texts_.push_back(message.dump());
        return true;
    }
    // Compact JSON texts of the messages delivered so far.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::size_t attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::size_t attempts_ = 0;
    bool closed_ = false;
};

class ManualClock {
public:
    std::chrono::steady_clock::time_point now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::nanoseconds d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }
    void set(std::chrono::steady_clock::time_point t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

}  // namespace palvoria::testing
