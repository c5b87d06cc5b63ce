#include "platform/background.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/main_thread.hpp"

namespace tamsel::platform {
namespace {

class RunDetachedTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::initialize(); }
};

struct Answer {
    bool workOnMainThread = true;
    std::string text;
};

TEST_F(RunDetachedTest, TheWorkRunsElsewhereAndItsResultIsAnsweredOnTheMainThread) {
    // With an owner that lives, and without one: both answer, on the main thread, never inline.
    for (const bool owned : {true, false}) {
        SCOPED_TRACE(owned ? "owned" : "unowned");
        std::optional<Answer> answer;
        bool doneOnMainThread = false;
        const auto done = [&](Answer result) {
            doneOnMainThread = MainThread::isMainThread();
            answer = std::move(result);
        };
        const auto work = [] { return Answer{MainThread::isMainThread(), "read"}; };
        const auto owner = std::make_shared<int>(0);
        if (owned) {
            runDetached<Answer>(owner, work, done);
        } else {
            runDetached<Answer>(work, done);
        }
        EXPECT_FALSE(answer.has_value()) << "the answer never comes before the caller returns";
        ASSERT_TRUE(MainThread::runUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(answer->workOnMainThread);
        EXPECT_TRUE(doneOnMainThread);
        EXPECT_EQ(answer->text, "read");
    }
}

TEST_F(RunDetachedTest, AnOwnerGoneBeforeTheAnswerGetsNone) {
    bool answered = false;
    auto owner = std::make_shared<int>(0);
    // The answer is released once the main thread has dealt with it; the test watches for that.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    // The work waits until the owner is gone, so the answer finds it gone whatever the scheduling.
    std::atomic<bool> ownerGone{false};
    runDetached<int>(
        owner,
        [&] {
            while (!ownerGone.load()) std::this_thread::yield();
            return 1;
        },
        [&answered, held](int) { answered = true; });
    held.reset();
    owner.reset();
    ownerGone = true;
    ASSERT_TRUE(MainThread::runUntil([&] { return watch.expired(); }));
    EXPECT_FALSE(answered);
}

TEST_F(RunDetachedTest, WorkThatTakesTheStopTokenEndsWhenTheBackgroundThreadsAreAskedToStop) {
    // Stands for a request to a server that never answers: only the token ends the wait.
    std::optional<bool> answer;
    std::atomic<bool> waiting{false};
    const auto owner = std::make_shared<int>(0);
    runDetached<bool>(
        owner,
        [&waiting](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            waiting = true;
            return never.wait(lock, stop, [] { return false; });
        },
        [&](bool woken) { answer = woken; });
    ASSERT_TRUE(MainThread::runUntil([&] { return waiting.load(); }));
    backgroundThreads().requestStop();
    ASSERT_TRUE(MainThread::runUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace tamsel::platform
