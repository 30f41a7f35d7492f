/*
 * Serialises progress events and throttles them. The count is atomic and the time of the last
 * message sits under a mutex, so advance may be called from several threads.
 */
#include "progress/progress_reporter.h"

namespace palvoria {

Json ProgressEvent::to_json() const {
    Json out = Json::object();
    if (const auto* p = std::get_if<Phase>(&value)) {
        out["event"] = "phase";
        Json data = Json::object();
        data["key"] = p->key;
        data["total"] = p->total ? Json(*p->total) : Json(nullptr);
        out["data"] = std::move(data);
    } else {
        out["event"] = "advance";
        Json data = Json::object();
        data["done"] = std::get<Advance>(value).done;
        out["data"] = std::move(data);
    }
    return out;
}

ProgressReporter::ProgressReporter(std::shared_ptr<ChannelSink> channel, Clock clock)
    : channel_(std::move(channel)), clock_(std::move(clock)) {
    // Starting the timer here means the first advance is sent only once 80 ms have passed since
    // construction.
    last_sent_ = now();
}

std::chrono::steady_clock::time_point ProgressReporter::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ProgressReporter::send(const ProgressEvent& event) {
    if (!channel_) return;
    // Exceptions from the sink are swallowed, so progress reporting never fails the command.
    try {
        (void)channel_->send(event.to_json());  // a closed channel is not our failure
    } catch (...) {
    }
}

void ProgressReporter::phase(const std::string& key, std::optional<std::uint32_t> total) {
    count_.store(0);
    auto t = now();
    {
        std::lock_guard lock(last_sent_mutex_);
        last_sent_ = t;
    }
    send(ProgressEvent{ProgressEvent::Phase{key, total}});
}

void ProgressReporter::advance() {
    // The count rises on every call, even when no message is sent, so a later message carries the
    // whole count.
    std::uint32_t done = count_.fetch_add(1) + 1;
    {
        std::lock_guard lock(last_sent_mutex_);
        auto t = now();
        // A clock that steps backwards gives a zero span instead of a negative one. For example,
        // 50 ms after the last message nothing is sent, while at 85 ms the count is sent and the
        // timer restarts.
        auto span = t > last_sent_ ? t - last_sent_ : std::chrono::steady_clock::duration::zero();
        if (span < kInterval) return;
        last_sent_ = t;
    }
    send(ProgressEvent{ProgressEvent::Advance{done}});
}

void ProgressReporter::finish() {
    std::uint32_t done = count_.load();
    auto t = now();
    {
        std::lock_guard lock(last_sent_mutex_);
        last_sent_ = t;
    }
    send(ProgressEvent{ProgressEvent::Advance{done}});
}

}  // namespace palvoria
