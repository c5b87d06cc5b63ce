#include "platform/debounce.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.hpp"

namespace tamsel::platform {
namespace {

using namespace std::chrono_literals;
using Call = std::pair<std::string, std::string>;

class DebounceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MainThread::initialize(); }

    DebounceModifier<std::string>::Action record() {
        return [this](const std::string& oldValue, const std::string& newValue) {
            calls.emplace_back(oldValue, newValue);
        };
    }
    // Lets the main loop run well past every delay used here.
    void settle() {
        MainThread::runUntil([] { return false; }, 150ms);
    }

    std::vector<Call> calls;
};

TEST_F(DebounceTest, OnlyTheLastChangeOfABurstRuns) {
    DebounceModifier<std::string> debounce("A", 30ms, false, record());
    debounce.setValue("B");
    debounce.setValue("C");
    debounce.setValue("A");  // back to where the burst began: still a change
    EXPECT_TRUE(debounce.slot()->pending());
    settle();
    EXPECT_EQ(calls, (std::vector<Call>{{"C", "A"}}));
    EXPECT_FALSE(debounce.slot()->pending());

    debounce.setValue("D");
    settle();
    EXPECT_EQ(calls.back(), Call("A", "D"));
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(DebounceTest, AnEqualValueIsNoChange) {
    DebounceModifier<std::string> debounce("A", 10ms, false, record());
    debounce.setValue("A");
    EXPECT_FALSE(debounce.slot()->pending());
    debounce.setValue("B");
    debounce.setValue("B");  // does not restart the wait or touch the values it will report
    settle();
    EXPECT_EQ(calls, (std::vector<Call>{{"A", "B"}}));
    EXPECT_EQ(debounce.value(), "B");
}

TEST_F(DebounceTest, FirstShowingCountsAsAChangeOnlyWhenAskedTo) {
    DebounceModifier<std::string> quiet("X", 10ms, false, record());
    quiet.shown();
    DebounceModifier<std::string> eager("Y", 10ms, true, record());
    eager.shown();
    settle();
    EXPECT_EQ(calls, (std::vector<Call>{{"Y", "Y"}}));
}

TEST_F(DebounceTest, AWaitOutlivesItsModifierUnlessTheSlotOwnerCancels) {
    {
        DebounceModifier<std::string> gone("A", 10ms, false, record());
        gone.setValue("B");
    }
    auto parentSlot = std::make_shared<DebounceSlot>();
    {
        DebounceModifier<std::string> withParent("C", 10ms, false, record(), parentSlot);
        withParent.setValue("D");
    }
    EXPECT_TRUE(parentSlot->pending());
    parentSlot->cancel();
    settle();
    EXPECT_EQ(calls, (std::vector<Call>{{"A", "B"}}));
    EXPECT_FALSE(parentSlot->pending());
}

}  // namespace
}  // namespace tamsel::platform
