#include "platform/main_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/logger.hpp"

using namespace std::chrono_literals;
using tamsel::platform::LogCapture;
using tamsel::platform::LogLevel;
using tamsel::platform::MainThread;

namespace {

class MainThreadTest : public testing::Test {
protected:
    void SetUp() override { MainThread::initialize(); }
};

}  // namespace

TEST_F(MainThreadTest, OnlyTheInitialisingThreadIsTheMainThread) {
    EXPECT_TRUE(MainThread::isMainThread());
    bool onWorker = true;
    std::jthread([&] { onWorker = MainThread::isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST_F(MainThreadTest, PostFromTheMainThreadIsQueuedNotRunInline) {
    bool ran = false;
    MainThread::post([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(MainThread::runUntil([&] { return ran; }));
}

TEST_F(MainThreadTest, InvokeRunsInlineOnTheMainThreadAndIsPostedElsewhere) {
    bool inlineRan = false;
    MainThread::invoke([&] { inlineRan = true; });
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> posted{false};
    std::atomic<bool> ranOnMain{false};
    std::jthread([&] {
        MainThread::invoke([&] { ranOnMain = MainThread::isMainThread(); });
        posted = true;
    }).join();
    EXPECT_TRUE(posted);
    EXPECT_FALSE(ranOnMain) << "nothing runs before the main context does";
    EXPECT_TRUE(MainThread::runUntil([&] { return ranOnMain.load(); }));
}

TEST_F(MainThreadTest, PostsFromManyThreadsAllRunOnTheMainThreadInOrderPerThread) {
    constexpr int kThreads = 6;
    constexpr int kPosts = 300;
    std::vector<std::vector<int>> seen(kThreads);  // touched only on the main thread
    std::atomic<int> offMain{0};
    std::atomic<int> total{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPosts; ++i) {
                    MainThread::post([&, t, i] {
                        if (!MainThread::isMainThread()) ++offMain;
                        seen[t].push_back(i);
                        ++total;
                    });
                }
            });
        }
    }
    ASSERT_TRUE(MainThread::runUntil([&] { return total.load() == kThreads * kPosts; }));
    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t{kPosts});
        for (int i = 0; i < kPosts; ++i) {
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
        }
    }
}

TEST_F(MainThreadTest, PostedFromAPostedFunctionRunsAfterTheOnesAlreadyQueued) {
    std::vector<std::string> order;
    MainThread::post([&] {
        order.push_back("a");
        MainThread::post([&] { order.push_back("c"); });
    });
    MainThread::post([&] { order.push_back("b"); });
    ASSERT_TRUE(MainThread::runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(MainThreadTest, AnEscapingExceptionIsLoggedAndLaterPostsStillRun) {
    LogCapture capture;
    bool after = false;
    MainThread::post([] { throw std::runtime_error("boom"); });
    MainThread::post([&] { after = true; });
    ASSERT_TRUE(MainThread::runUntil([&] { return after; }));
    EXPECT_TRUE(capture.contains(LogLevel::fault, "boom"));
}

TEST_F(MainThreadTest, RunUntilGivesUpAfterTheTimeout) {
    EXPECT_FALSE(MainThread::runUntil([] { return false; }, 30ms));
}

TEST_F(MainThreadTest, RunUntilNoticesStateThatAWorkerChangesWithoutPosting) {
    std::atomic<bool> done{false};
    std::jthread worker([&] {
        std::this_thread::sleep_for(20ms);
        done = true;
    });
    EXPECT_TRUE(MainThread::runUntil([&] { return done.load(); }));
}
