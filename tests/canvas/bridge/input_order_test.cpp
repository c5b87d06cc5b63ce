// The order of keys against the pointer changes before them, as the page settles each.

#include "canvas/bridge/input_order.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tamsel::canvas {
namespace {

using Kind = InputOrder::Kind;

// Plays the person's input and the page's answers through an InputOrder, and writes down what
// reaches the page: "p1" a pointer change, "k1" a key handed over with its number, "a" a key held.
class Player {
public:
    void press() { seen_.push_back("p" + std::to_string(order_.pointer())); }
    void key(InputOrder::Id id) {
        if (const auto sequence = order_.key(id)) {
            seen_.push_back("k" + std::to_string(*sequence));
        } else {
            seen_.push_back("held");
        }
    }
    // The page settles; the held keys that may go on come out of the event queue one by one.
    void settle(Kind kind, InputOrder::Sequence sequence) {
        order_.settled(kind, sequence);
        drain();
    }
    void drain() {
        while (const auto id = order_.next()) {
            seen_.push_back("k" + std::to_string(order_.resumed(*id)) + "#" + std::to_string(*id));
            // Each key handed over waits for its own answer before the next goes.
        }
    }
    InputOrder& order() { return order_; }
    std::vector<std::string> seen() const { return seen_; }

private:
    InputOrder order_;
    std::vector<std::string> seen_;
};

TEST(InputOrder, KeysTypedWhileNothingIsUnsettledGoOnAtOnceEachAfterTheAnswerOfTheOneBefore) {
    Player input;
    input.key(1);
    input.settle(Kind::key, 1);
    input.key(2);
    input.settle(Kind::key, 2);
    EXPECT_EQ(input.seen(), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_FALSE(input.order().holding());
}

TEST(InputOrder, KeysAfterAClickWaitUntilThePageSettledItThenGoInTheOrderTyped) {
    Player input;
    // A double click: four changes of the button, then three keys at once.
    for (int i = 0; i < 4; ++i) input.press();
    input.key(1);
    input.key(2);
    input.key(3);
    // The first press is settled, the text is not ready yet: nothing goes.
    input.settle(Kind::pointer, 1);
    EXPECT_TRUE(input.order().holding());
    input.settle(Kind::pointer, 4);
    // One key at a time: the next waits for the answer to the one before.
    input.settle(Kind::key, 1);
    input.settle(Kind::key, 2);
    EXPECT_EQ(input.seen(),
              (std::vector<std::string>{"p1", "p2", "p3", "p4", "held", "held", "held", "k1#1", "k2#2", "k3#3"}));
    // A key typed while the last is on its way waits behind it.
    input.key(4);
    EXPECT_EQ(input.seen().back(), "held");
    input.settle(Kind::key, 3);
    EXPECT_EQ(input.seen().back(), "k4#4");
}

TEST(InputOrder, AKeyOnItsWayBackHoldsTheNextUntilItCameOut) {
    InputOrder order;
    order.pointer();
    EXPECT_FALSE(order.key(1));
    EXPECT_FALSE(order.key(2));
    order.settled(Kind::pointer, 1);
    ASSERT_EQ(order.next(), 1u);
    // Before it came out of the queue, nothing else goes, not even with everything settled.
    EXPECT_EQ(order.next(), std::nullopt);
    EXPECT_TRUE(order.isResuming(1));
    EXPECT_EQ(order.resumed(1), 1);
    order.settled(Kind::key, 1);
    EXPECT_EQ(order.next(), 2u);
}

TEST(InputOrder, AnswersBeyondWhatWasHandedOverOrFromBeforeChangeNothing) {
    InputOrder order;
    order.pointer();
    // A stray answer for an input not yet handed over must not open the way for it.
    order.settled(Kind::key, 5);
    order.settled(Kind::pointer, 0);
    EXPECT_FALSE(order.allSettled());
    EXPECT_FALSE(order.key(1));
    order.settled(Kind::pointer, 3);
    EXPECT_TRUE(order.allSettled());
    ASSERT_EQ(order.next(), 1u);
    EXPECT_EQ(order.resumed(1), 1);
    // The earlier answer of key 5 did not count for key 1.
    EXPECT_FALSE(order.allSettled());
}

TEST(InputOrder, SettlingEverythingLetsTheHeldKeysGoWhenThePageIsGone) {
    InputOrder order;
    order.pointer();
    EXPECT_FALSE(order.key(1));
    order.settleAll();
    ASSERT_EQ(order.next(), 1u);
    order.resumed(1);
    order.settleAll();
    EXPECT_EQ(order.key(2), 2);
}

}  // namespace
}  // namespace tamsel::canvas
