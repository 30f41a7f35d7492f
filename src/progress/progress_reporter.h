#pragma once
// Progress of a long command, sent on its onProgress channel: phases and a
// running count, the count throttled to one message per 80 ms.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"
#include "progress/channel.h"

namespace palvoria {

// One message: {"event":"phase","data":{"key":…,"total":n|null}} or
// {"event":"advance","data":{"done":n}}.
struct ProgressEvent {
    struct Phase {
        std::string key;
        std::optional<std::uint32_t> total;
    };
    struct Advance {
        std::uint32_t done = 0;
    };
    std::variant<Phase, Advance> value;

    Json to_json() const;
};

class ProgressReporter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::nanoseconds kInterval = std::chrono::milliseconds(80);

    // `clock` defaults to the steady clock; tests pass their own.
    explicit ProgressReporter(std::shared_ptr<ChannelSink> channel, Clock clock = {});

    // Starts a phase: the count goes back to 0 and the phase is announced.
    void phase(const std::string& key, std::optional<std::uint32_t> total);
    // Counts one unit; announces the count when 80 ms have passed since the
    // last message.
    void advance();
    // Announces the current count unconditionally.
    void finish();

private:
    std::chrono::steady_clock::time_point now() const;
    void send(const ProgressEvent& event);

    std::shared_ptr<ChannelSink> channel_;
    Clock clock_;
    std::mutex last_sent_mutex_;
    std::chrono::steady_clock::time_point last_sent_;
    std::atomic<std::uint32_t> count_{0};
};

}  // namespace palvoria
