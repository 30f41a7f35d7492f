// The queue of replies and channel messages to the page, with a stand-in for
// the web view: the test sees every call as it is made and answers it when
// it chooses, the way the web view's completion callback would.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/bridge.h"

namespace palvoria {
namespace {

struct PageCall {
    std::vector<std::string> texts;  // the batch's message texts ("#key" for a parked reply), in order
    std::uint64_t round = 0;
};

struct StandInPage {
    std::vector<PageCall> calls;
    bool open = true;
    PageOutbox outbox{[this](std::vector<PageMessage> batch, std::uint64_t round) {
                          PageCall call{{}, round};
                          for (const auto& m : batch)
                              call.texts.push_back(m.kind == PageMessage::Kind::ParkedReply ? "#" + m.key : m.text);
                          calls.push_back(std::move(call));
                      },
                      [this] { return open; }};

    void post(std::string text) { outbox.push(channel_message("load", 1, std::move(text))); }
    // The page has run the latest call.
    void complete() { outbox.completed(calls.back().round); }
    std::vector<std::string> last() const { return calls.back().texts; }
};

using Texts = std::vector<std::string>;

TEST(PageOutbox, OneCallAtATimeAndWhatGatheredMeanwhileGoesNextInOrder) {
    StandInPage page;
    page.post("1");
    ASSERT_EQ(page.calls.size(), 1u) << "nothing ahead of it: it goes at once";
    EXPECT_EQ(page.last(), Texts{"1"});

    for (const char* text : {"2", "3", "4"}) page.post(text);
    EXPECT_EQ(page.calls.size(), 1u) << "nothing more goes while the page has a call";

    page.complete();
    ASSERT_EQ(page.calls.size(), 2u);
    EXPECT_EQ(page.last(), (Texts{"2", "3", "4"}));

    page.post("5");
    EXPECT_EQ(page.calls.size(), 2u);
    page.complete();
    ASSERT_EQ(page.calls.size(), 3u);
    EXPECT_EQ(page.last(), Texts{"5"});

    // Nothing waits: a completion sends nothing, and the next message goes at once.
    page.complete();
    EXPECT_EQ(page.calls.size(), 3u);
    page.post("6");
    ASSERT_EQ(page.calls.size(), 4u);
    EXPECT_EQ(page.last(), Texts{"6"});
}

// A batch stops before the message that would take it past a megabyte of
// text; a bigger message goes alone. A parked reply's text stays behind, so
// it adds nothing to the batch it rides in.
TEST(PageOutbox, ABatchHoldsAboutAMegabyteOfText) {
    const std::size_t mb = kParkedReplySize;
    StandInPage page;
    page.post("first");
    const std::string half(mb / 2, 'h');
    const std::string big(mb + 10, 'b');
    page.post(half);
    page.post(half);
    page.post("x");
    page.post(big);
    PageMessage parked = reply_message("load:9", std::string(mb + 5, 'p'));
    ASSERT_EQ(parked.kind, PageMessage::Kind::ParkedReply);
    page.outbox.push(std::move(parked));
    page.post(std::string(mb - 1, 'y'));
    page.post("after");

    std::vector<std::vector<std::size_t>> sizes;
    for (int i = 0; i < 5; ++i) {
        page.complete();
        std::vector<std::size_t> one;
        for (const auto& t : page.last()) one.push_back(t.size());
        sizes.push_back(one);
    }
    const std::vector<std::vector<std::size_t>> expected = {
        {mb / 2, mb / 2},  // two halves fill it exactly
        {1},               // the big one would not fit beside "x"
        {mb + 10},         // alone, whatever its size
        {7, mb - 1},       // "#load:9": the parked text stays in the shell
        {5},
    };
    EXPECT_EQ(sizes, expected);
    page.complete();
    EXPECT_EQ(page.calls.size(), 6u);
}

// A new page drops what waited for the old one and starts with nothing
// pending; the old page's completions, arriving late, send nothing early.
TEST(PageOutbox, ANewPageStartsOverAndIgnoresTheOldPagesCompletions) {
    StandInPage page;
    page.post("old-1");
    page.post("old-2");
    const std::uint64_t old_round = page.calls.back().round;

    page.outbox.new_page();
    page.post("new-1");
    ASSERT_EQ(page.calls.size(), 2u) << "the new page has no call yet: the first goes at once";
    EXPECT_EQ(page.last(), Texts{"new-1"});
    EXPECT_NE(page.calls.back().round, old_round);

    page.post("new-2");
    page.outbox.completed(old_round);
    EXPECT_EQ(page.calls.size(), 2u) << "the old page's completion is not the new page's";

    page.complete();
    ASSERT_EQ(page.calls.size(), 3u);
    EXPECT_EQ(page.last(), Texts{"new-2"}) << "old-2 went with the old page";
}

// Once the view is gone nothing goes to it, and what is posted waits.
TEST(PageOutbox, NothingGoesToAViewThatIsGone) {
    StandInPage page;
    page.post("1");
    page.post("2");
    page.open = false;
    page.complete();
    page.post("3");
    EXPECT_EQ(page.calls.size(), 1u);
}

}  // namespace
}  // namespace palvoria
