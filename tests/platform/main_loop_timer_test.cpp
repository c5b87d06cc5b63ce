#include "platform/main_loop_timer.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/main_thread.hpp"

namespace tamsel::platform {
namespace {

using namespace std::chrono_literals;

class MainLoopTimerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MainThread::initialize(); }
    // Lets the main loop run well past every delay used here.
    static void settle() {
        MainThread::runUntil([] { return false; }, 120ms);
    }
};

TEST_F(MainLoopTimerTest, OnceFiresOnceEveryRepeatsAndAStartReplacesTheWaitUnderWay) {
    MainLoopTimer timer;
    int first = 0;
    int second = 0;
    timer.once(10ms, [&] { ++first; });
    timer.once(10ms, [&] { ++second; });
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(timer.active());

    int ticks = 0;
    timer.every(10ms, [&] {
        if (++ticks == 3) timer.stop();
    });
    settle();
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.active());
}

// What an action does to its timer or its owner leaves nothing behind that fires or is touched.
TEST_F(MainLoopTimerTest, AnActionMayRestartItsTimerOrEndItsOwner) {
    MainLoopTimer timer;
    int runs = 0;
    timer.once(10ms, [&] {
        if (++runs == 1) timer.once(10ms, [&] { ++runs; });
    });
    settle();
    EXPECT_EQ(runs, 2);

    auto owned = std::make_unique<MainLoopTimer>();
    int fired = 0;
    owned->every(10ms, [&] {
        ++fired;
        owned.reset();
    });
    settle();
    EXPECT_EQ(fired, 1);

    auto dropped = std::make_unique<MainLoopTimer>();
    dropped->once(10ms, [&] { ++fired; });
    dropped.reset();
    settle();
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace tamsel::platform
