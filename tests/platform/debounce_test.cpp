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

  Debouncer<std::string>::Action record() {
    return [this](const std::string& oldValue, const std::string& newValue) { calls.emplace_back(oldValue, newValue); };
  }
  // Lets the main loop run well past every delay used here.
  void settle() { MainThread::runUntil([] { return false; }, 150ms); }

  std::vector<Call> calls;
};

TEST_F(DebounceTest, OnlyTheLastChangeOfABurstRuns) {
  Debouncer<std::string> debouncer(30ms, false, record());
  debouncer.changed("A", "B");
  debouncer.changed("B", "C");
  debouncer.changed("C", "A");  // back to where the burst began: still a change
  EXPECT_TRUE(debouncer.slot()->pending());
  settle();
  EXPECT_EQ(calls, (std::vector<Call>{{"C", "A"}}));
  EXPECT_FALSE(debouncer.slot()->pending());

  debouncer.changed("A", "D");
  settle();
  EXPECT_EQ(calls.back(), Call("A", "D"));
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(DebounceTest, FirstShowingCountsAsAChangeOnlyWhenAskedTo) {
  Debouncer<std::string> quiet(10ms, false, record());
  quiet.shown("X");
  Debouncer<std::string> eager(10ms, true, record());
  eager.shown("Y");
  settle();
  EXPECT_EQ(calls, (std::vector<Call>{{"Y", "Y"}}));
}

TEST_F(DebounceTest, AWaitOutlivesItsDebouncerUnlessTheSlotOwnerCancels) {
  {
    Debouncer<std::string> gone(10ms, false, record());
    gone.changed("A", "B");
  }
  auto parentSlot = std::make_shared<DebounceSlot>();
  {
    Debouncer<std::string> withParent(10ms, false, record(), parentSlot);
    withParent.changed("C", "D");
  }
  EXPECT_TRUE(parentSlot->pending());
  parentSlot->cancel();
  settle();
  EXPECT_EQ(calls, (std::vector<Call>{{"A", "B"}}));
  EXPECT_FALSE(parentSlot->pending());
}

}  // namespace
}  // namespace tamsel::platform
