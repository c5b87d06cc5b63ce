#include "platform/thread_owner.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/current_stop_token.hpp"

namespace tamsel::platform {
namespace {

using namespace std::chrono_literals;

// Work that runs until it is asked to stop, then takes a moment more to end, as file work does.
struct StoppableWork {
    std::atomic<int> started = 0;
    std::atomic<int> ended = 0;

    void operator()(std::stop_token stop) {
        ++started;
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(20ms);
        ++ended;
    }

    void waitUntilStarted(int count) const {
        while (started < count) {
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST(ThreadOwnerTest, StopAndJoinStopsEveryThreadWaitsForItAndRefusesLaterWork) {
    StoppableWork work;
    ThreadOwner owner;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(owner.start([&](std::stop_token stop) { work(std::move(stop)); }));
    }
    work.waitUntilStarted(3);
    EXPECT_EQ(owner.running(), 3u);

    owner.stopAndJoin();
    EXPECT_EQ(work.ended, 3) << "every thread has ended when stopAndJoin returns";
    EXPECT_EQ(owner.running(), 0u);

    std::atomic<bool> ran = false;
    EXPECT_FALSE(owner.start([&](std::stop_token) { ran = true; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran);
}

TEST(ThreadOwnerTest, NoThreadOutlivesItsOwner) {
    StoppableWork work;
    {
        ThreadOwner owner;
        owner.start([&](std::stop_token stop) { work(std::move(stop)); });
        work.waitUntilStarted(1);
    }
    EXPECT_EQ(work.ended, 1);
}

TEST(ThreadOwnerTest, RequestStopReachesRunningWorkAndFinishedThreadsAreLetGo) {
    StoppableWork work;
    ThreadOwner owner;
    owner.start([&](std::stop_token stop) { work(std::move(stop)); });
    work.waitUntilStarted(1);
    owner.requestStop();
    while (owner.running() != 0) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(work.ended, 1);
    // Stopping once does not close the owner: new work still starts.
    std::atomic<bool> ran = false;
    EXPECT_TRUE(owner.start([&](std::stop_token) { ran = true; }));
    owner.stopAndJoin();
    EXPECT_TRUE(ran);
}

// Work that follows ended work runs on the thread that did it, not on a new one; stopping the owner
// ends that waiting thread at once.
TEST(ThreadOwnerTest, EndedWorkLeavesItsThreadToTheNextWork) {
    static thread_local int runsOnThisThread = 0;
    ThreadOwner owner;
    std::atomic<int> seenBefore = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(owner.start([&](std::stop_token) { seenBefore = runsOnThisThread++; }));
        while (owner.running() != 0) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(seenBefore, i);
    }
    const auto stopping = std::chrono::steady_clock::now();
    owner.stopAndJoin();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, ThreadOwner::kIdleWait);
}

// Code far below a piece of work, handed no token, still hears that work asked to stop, and only
// that work: the token ends with it.
TEST(ThreadOwnerTest, TheWorksStopTokenIsTheThreadsCurrentOneWhileItRuns) {
    EXPECT_FALSE(currentStopToken().stop_possible());
    ThreadOwner owner;
    std::atomic<bool> sameToken = false;
    std::atomic<bool> heardStop = false;
    owner.start([&](std::stop_token stop) {
        sameToken = currentStopToken() == stop;
        while (!currentStopToken().stop_requested()) std::this_thread::sleep_for(1ms);
        heardStop = true;
    });
    while (owner.running() == 0) std::this_thread::sleep_for(1ms);
    owner.requestStop();
    while (owner.running() != 0) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(sameToken);
    EXPECT_TRUE(heardStop);
    std::atomic<bool> freshToken = false;
    owner.start([&](std::stop_token) { freshToken = !currentStopToken().stop_requested(); });
    while (owner.running() != 0) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(freshToken) << "the next work on that thread inherited the old stop";
}

}  // namespace
}  // namespace tamsel::platform
