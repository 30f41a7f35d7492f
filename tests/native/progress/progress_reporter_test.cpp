/*
 * Drives ProgressReporter through a shared RecordingChannel and a ManualClock so the JSON events
 * it sends can be compared byte for byte. A phase call sends its key and optional total, and each
 * advance call adds one to a running count. An advance event carrying that count goes out only
 * once 80 ms have passed since the reporter's last message, with construction as the starting
 * point; finish always sends the count. Time comes from the injected callback, or the real clock
 * when none is given.
 */
#include "progress/progress_reporter.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/recording_channel.h"

namespace palvoria {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::RecordingChannel;

struct Fixture {
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    ManualClock clock;
    // The lambda captures this and reads clock on each call, so a Fixture must stay where it was
    // built.
    ProgressReporter reporter{channel, [this] { return clock.now(); }};
};

TEST(ProgressReporter, MessagesAreByteExact) {
    Fixture f;
    f.reporter.phase("bulk.phaseUsers", std::nullopt);
    // 4294967295 is 2^32 - 1 and is written in full; the quotes inside the key are escaped.
    f.reporter.phase("share \"map\"", 4294967295u);
    // With no advance calls, finish still sends done 0.
    f.reporter.finish();
    EXPECT_EQ(f.channel->texts(), (std::vector<std::string>{
                                      R"({"event":"phase","data":{"key":"bulk.phaseUsers","total":null}})",
                                      R"({"event":"phase","data":{"key":"share \"map\"","total":4294967295}})",
                                      R"({"event":"advance","data":{"done":0}})",
                                  }));
}

TEST(ProgressReporter, AdvancesAreThrottledTo80Milliseconds) {
    Fixture f;
    f.reporter.phase("p", 20);
    for (int i = 0; i < 10; ++i) {
        f.clock.advance(7ms);  // 70 ms in all: still inside the interval
        f.reporter.advance();
    }
    EXPECT_EQ(f.channel->texts().size(), 1u);
    f.clock.advance(10ms);  // 80 ms after the phase message
    f.reporter.advance();
    f.reporter.advance();  // same instant: throttled
    f.clock.advance(79ms);
    f.reporter.advance();  // 79 ms after the last message: throttled
    f.clock.advance(1ms);
    f.reporter.advance();
    f.reporter.finish();  // always sent, even right after a message
    // Ten silent calls bring the count to 10. The 11th, at 80 ms, is sent. Calls 12 and 13 are
    // held back, the 14th lands 80 ms after the 11th, and finish repeats 14.
    EXPECT_EQ(f.channel->texts(), (std::vector<std::string>{
                                      R"({"event":"phase","data":{"key":"p","total":20}})",
                                      R"({"event":"advance","data":{"done":11}})",
                                      R"({"event":"advance","data":{"done":14}})",
                                      R"({"event":"advance","data":{"done":14}})",
                                  }));
}

TEST(ProgressReporter, TheIntervalCountsFromConstructionAndRestartsWithEachPhase) {
    Fixture f;
    f.clock.advance(80ms);
    f.reporter.advance();  // 80 ms since the reporter was made
    f.clock.advance(100ms);
    f.reporter.phase("second", std::nullopt);
    f.reporter.advance();  // count restarted, but throttled by the phase message
    f.clock.advance(80ms);
    f.reporter.advance();
    // The count carries across phases, 1 then 2, so a phase message restarts the interval but not
    // the count.
    EXPECT_EQ(f.channel->texts(), (std::vector<std::string>{
                                      R"({"event":"advance","data":{"done":1}})",
                                      R"({"event":"phase","data":{"key":"second","total":null}})",
                                      R"({"event":"advance","data":{"done":2}})",
                                  }));
}

TEST(ProgressReporter, AClockGoingBackwardsCountsAsNoTime) {
    Fixture f;
    f.clock.advance(-5s);
    // Elapsed time is treated as zero, so the advance is held back as if no time had passed.
    f.reporter.advance();
    EXPECT_TRUE(f.channel->texts().empty());
}

TEST(ProgressReporter, AClosedChannelIsIgnored) {
    Fixture f;
    f.channel->close();
    f.reporter.phase("p", 1);
    f.clock.advance(1s);
    f.reporter.advance();
    f.reporter.finish();
    // Three send attempts reach the channel and none is recorded; the reporter goes on without
    // failing.
    EXPECT_EQ(f.channel->attempts(), 3u);
    EXPECT_TRUE(f.channel->texts().empty());
}

TEST(ProgressReporter, ConcurrentAdvancesCountEveryUnitOnce) {
    Fixture f;
    f.reporter.phase("p", std::nullopt);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) f.reporter.advance();
        });
    for (auto& t : threads) t.join();
    f.reporter.finish();
    EXPECT_EQ(f.channel->texts().back(), R"({"event":"advance","data":{"done":8000}})");
}

TEST(ProgressReporter, RealClockByDefault) {
    auto channel = std::make_shared<RecordingChannel>();
    ProgressReporter reporter(channel);
    reporter.advance();  // made just now: inside the interval
    EXPECT_TRUE(channel->texts().empty());
}

}  // namespace
}  // namespace palvoria
