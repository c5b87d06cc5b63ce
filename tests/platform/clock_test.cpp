#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using tamsel::platform::Clock;
using tamsel::platform::ManualClock;
using tamsel::platform::WaitResult;

namespace {

// Generous bound for "a woken thread finishes": only a broken wake-up comes near it.
constexpr auto kPrompt = 10s;

template <class T>
bool finishesPromptly(std::future<T>& future) {
    return future.wait_for(kPrompt) == std::future_status::ready;
}

}  // namespace

TEST(ManualClockTest, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
    ManualClock clock;
    const auto start = clock.now();
    auto slept = std::async(std::launch::async, [&] { return clock.sleepFor(5s, {}); });

    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(4s);
    // A sleeper leaves the count only when its wait has returned.
    EXPECT_EQ(clock.sleeperCount(), 1u);
    EXPECT_EQ(slept.wait_for(0s), std::future_status::timeout);

    clock.advance(1s);
    ASSERT_TRUE(finishesPromptly(slept));
    EXPECT_TRUE(slept.get());
    EXPECT_EQ(clock.now() - start, 5s);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(ManualClockTest, StopEndsTheSleepWithoutTimeMoving) {
    ManualClock clock;
    std::stop_source stop;
    auto slept = std::async(std::launch::async, [&] { return clock.sleepFor(1h, stop.get_token()); });

    ASSERT_TRUE(clock.waitForSleepers(1));
    stop.request_stop();
    ASSERT_TRUE(finishesPromptly(slept));
    EXPECT_FALSE(slept.get());
}

TEST(ManualClockTest, SleepsThatNeedNoWaitReturnAtOnce) {
    ManualClock clock;
    std::stop_source stopped;
    stopped.request_stop();

    EXPECT_TRUE(clock.sleepFor(0s, {}));
    EXPECT_TRUE(clock.sleepUntil(clock.now() - 1s, {}));
    EXPECT_FALSE(clock.sleepFor(1s, stopped.get_token())) << "an already stopped token cancels";
    EXPECT_FALSE(clock.sleepFor(0s, stopped.get_token()));
}

TEST(ManualClockTest, OneAdvanceWakesEverySleeperThatIsDue) {
    ManualClock clock;
    auto first = std::async(std::launch::async, [&] { return clock.sleepFor(1s, {}); });
    auto second = std::async(std::launch::async, [&] { return clock.sleepFor(2s, {}); });
    auto later = std::async(std::launch::async, [&] { return clock.sleepFor(10s, {}); });
    ASSERT_TRUE(clock.waitForSleepers(3));

    clock.advance(2s);
    ASSERT_TRUE(finishesPromptly(first));
    ASSERT_TRUE(finishesPromptly(second));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(clock.sleeperCount(), 1u);

    clock.advance(8s);
    ASSERT_TRUE(finishesPromptly(later));
    EXPECT_TRUE(later.get());
}

TEST(ManualClockTest, WallTimeFollowsAdvanceAndCanBeSetAlone) {
    ManualClock clock;
    const auto wall = clock.wallNow();
    const auto instant = clock.now();

    clock.advance(90s);
    EXPECT_EQ(clock.wallNow() - wall, 90s);

    const auto newWall = std::chrono::sys_days{std::chrono::year{2030} / 1 / 1};
    clock.setWallTime(newWall);
    EXPECT_EQ(clock.wallNow(), newWall);
    EXPECT_EQ(clock.now() - instant, 90s) << "setting the wall time leaves intervals alone";
}

TEST(ManualClockTest, WaitForSleepersTimesOutWhenNobodySleeps) {
    ManualClock clock;
    EXPECT_FALSE(clock.waitForSleepers(1, 1ms));
}

TEST(RealClockTest, SleepsAtLeastTheRequestedDuration) {
    auto& clock = Clock::real();
    const auto before = clock.now();
    EXPECT_TRUE(clock.sleepFor(20ms, {}));
    EXPECT_GE(clock.now() - before, 20ms);
}

TEST(RealClockTest, StopFromAnotherThreadEndsALongSleep) {
    auto& clock = Clock::real();
    std::stop_source stop;
    std::promise<void> started;
    auto slept = std::async(std::launch::async, [&] {
        started.set_value();
        return clock.sleepFor(1h, stop.get_token());
    });
    started.get_future().wait();
    stop.request_stop();
    ASSERT_TRUE(finishesPromptly(slept));
    EXPECT_FALSE(slept.get());
}

TEST(RealClockTest, NowIsMonotonicAndWallTimeIsTheSystemTime) {
    auto& clock = Clock::real();
    const auto a = clock.now();
    const auto b = clock.now();
    EXPECT_LE(a, b);
    const auto wallDifference = clock.wallNow() - std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(wallDifference), 5s);
}

// waitUntil: how the event, the deadline and the cancel token decide the outcome.
struct WaitCase {
    const char* name;
    bool eventBefore;
    bool cancelBefore;
    WaitResult expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class ClockWaitOutcomeTest : public testing::TestWithParam<WaitCase> {};

TEST_P(ClockWaitOutcomeTest, SettledTokensDecideWithoutWaiting) {
    const auto& c = GetParam();
    ManualClock clock;
    std::stop_source event;
    std::stop_source cancel;
    if (c.eventBefore) event.request_stop();
    if (c.cancelBefore) cancel.request_stop();
    EXPECT_EQ(clock.waitFor(1h, event.get_token(), cancel.get_token()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ClockWaitOutcomeTest,
                         testing::Values(WaitCase{"event", true, false, WaitResult::satisfied},
                                         WaitCase{"cancel", false, true, WaitResult::cancelled},
                                         WaitCase{"eventWinsOverCancel", true, true, WaitResult::satisfied}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClockWaitTest, EventFromAnotherThreadSatisfiesTheWait) {
    ManualClock clock;
    std::stop_source event;
    auto result = std::async(std::launch::async, [&] { return clock.waitFor(1h, event.get_token(), {}); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    event.request_stop();
    ASSERT_TRUE(finishesPromptly(result));
    EXPECT_EQ(result.get(), WaitResult::satisfied);
}

TEST(ClockWaitTest, DeadlineWithoutEventTimesOut) {
    ManualClock clock;
    std::stop_source event;
    auto result = std::async(std::launch::async, [&] { return clock.waitFor(30s, event.get_token(), {}); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(30s);
    ASSERT_TRUE(finishesPromptly(result));
    EXPECT_EQ(result.get(), WaitResult::timedOut);
}

TEST(ClockWaitTest, CancelDuringTheWaitIsReportedAsCancelled) {
    ManualClock clock;
    std::stop_source event;
    std::stop_source cancel;
    auto result =
        std::async(std::launch::async, [&] { return clock.waitFor(30s, event.get_token(), cancel.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    cancel.request_stop();
    ASSERT_TRUE(finishesPromptly(result));
    EXPECT_EQ(result.get(), WaitResult::cancelled);
}

TEST(ClockWaitTest, RealClockWaitEndsOnTheEvent) {
    std::stop_source event;
    std::jthread producer([&] { event.request_stop(); });
    EXPECT_EQ(Clock::real().waitFor(1h, event.get_token(), {}), WaitResult::satisfied);
}
