#include "platform/broadcast.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/logger.hpp"

using namespace std::chrono_literals;
using tamsel::platform::Broadcast;
using tamsel::platform::LogCapture;
using tamsel::platform::LogLevel;
using tamsel::platform::Subscription;

namespace {

constexpr auto kPrompt = 10s;

template <class T>
std::vector<T> drain(typename Broadcast<T>::Stream& stream) {
    std::vector<T> values;
    while (auto value = stream.tryNext()) {
        values.push_back(*value);
    }
    return values;
}

}  // namespace

TEST(BroadcastTest, EachSubscriberGetsEverySendAfterItSubscribedInOrder) {
    Broadcast<int> broadcast;
    broadcast.send(0);  // nobody listens: dropped
    auto early = broadcast.subscribe();
    std::vector<int> called;
    auto subscription = broadcast.subscribe([&](const int& v) { called.push_back(v); });
    broadcast.send(1);
    auto late = broadcast.subscribe();
    broadcast.send(2);
    broadcast.send(3);

    EXPECT_EQ(drain<int>(early), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(drain<int>(late), (std::vector<int>{2, 3}));
    EXPECT_EQ(called, (std::vector<int>{1, 2, 3}));
}

TEST(BroadcastTest, FinishDeliversWhatIsQueuedThenEndsEveryStream) {
    Broadcast<std::string> broadcast;
    auto stream = broadcast.subscribe();
    int calls = 0;
    auto subscription = broadcast.subscribe([&](const std::string&) { ++calls; });
    broadcast.send("a");
    broadcast.send("b");
    broadcast.finish();
    broadcast.send("ignored");

    EXPECT_EQ(stream.next(), "a");
    EXPECT_EQ(stream.next(), "b");
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(broadcast.isFinished());
    EXPECT_EQ(broadcast.subscriberCount(), 0u);

    auto afterwards = broadcast.subscribe();
    EXPECT_EQ(afterwards.next(), std::nullopt);
    EXPECT_FALSE(broadcast.subscribe([](const std::string&) {})) << "nothing to subscribe to";
}

TEST(BroadcastTest, StreamOutlivingItsBroadcastEndsAfterTheQueuedValues) {
    auto broadcast = std::make_unique<Broadcast<int>>();
    auto stream = broadcast->subscribe();
    broadcast->send(7);
    broadcast.reset();
    EXPECT_EQ(stream.next(), 7);
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(BroadcastTest, NextBlocksUntilAValueOrFinishArrivesFromAnotherThread) {
    Broadcast<int> broadcast;
    auto stream = broadcast.subscribe();
    auto received = std::async(std::launch::async, [&] {
        std::vector<int> values;
        while (auto value = stream.next()) {
            values.push_back(*value);
        }
        return values;
    });
    for (int i = 0; i < 100; ++i) {
        broadcast.send(i);
    }
    broadcast.finish();
    ASSERT_EQ(received.wait_for(kPrompt), std::future_status::ready);
    const auto values = received.get();
    ASSERT_EQ(values.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(values[i], i);
    }
}

TEST(BroadcastTest, StopEndsAWaitingNext) {
    Broadcast<int> broadcast;
    auto stream = broadcast.subscribe();
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] { return stream.next(stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(result.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(result.get(), std::nullopt);

    broadcast.send(1);
    EXPECT_EQ(stream.next(stop.get_token()), std::nullopt) << "a stopped reader takes nothing";
    EXPECT_EQ(stream.tryNext(), 1) << "the value stays queued for a later reader";
}

TEST(BroadcastTest, DroppingAStreamOrSubscriptionUnsubscribes) {
    Broadcast<int> broadcast;
    int calls = 0;
    {
        auto stream = broadcast.subscribe();
        auto subscription = broadcast.subscribe([&](const int&) { ++calls; });
        EXPECT_EQ(broadcast.subscriberCount(), 2u);
        auto moved = std::move(subscription);
        EXPECT_EQ(broadcast.subscriberCount(), 2u) << "a move keeps the subscription";
        broadcast.send(1);
    }
    EXPECT_EQ(broadcast.subscriberCount(), 0u);
    broadcast.send(2);
    EXPECT_EQ(calls, 1);
}

TEST(BroadcastTest, CallbacksMaySendAndUnsubscribeThemselves) {
    Broadcast<int> broadcast;
    auto stream = broadcast.subscribe();
    Subscription self;
    std::vector<int> seen;
    self = broadcast.subscribe([&](const int& v) {
        seen.push_back(v);
        if (v == 1) {
            broadcast.send(2);  // no lock is held while callbacks run
        }
        if (v == 2) {
            self.reset();  // must not wait for its own call
        }
    });
    broadcast.send(1);
    broadcast.send(3);

    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(drain<int>(stream), (std::vector<int>{1, 2, 3}));
}

TEST(BroadcastTest, DroppingASubscriptionWaitsForACallRunningOnAnotherThread) {
    Broadcast<int> broadcast;
    std::promise<void> entered;
    std::promise<void> release;
    auto releaseFuture = release.get_future();
    std::atomic<bool> callbackReturned{false};
    auto subscription = broadcast.subscribe([&](const int&) {
        entered.set_value();
        releaseFuture.wait();
        callbackReturned = true;
    });

    std::jthread sender([&] { broadcast.send(1); });
    entered.get_future().wait();
    auto sawReturned = std::async(std::launch::async, [&] {
        subscription.reset();
        return callbackReturned.load();
    });
    // Give a broken reset() the chance to return early; a correct one blocks here either way.
    EXPECT_EQ(sawReturned.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(sawReturned.wait_for(kPrompt), std::future_status::ready);
    EXPECT_TRUE(sawReturned.get());
}

TEST(BroadcastTest, ASendUnderWaySkipsASubscriptionDroppedMeanwhile) {
    Broadcast<int> broadcast;
    std::promise<void> entered;
    std::promise<void> release;
    auto releaseFuture = release.get_future();
    auto blocking = broadcast.subscribe([&](const int&) {
        entered.set_value();
        releaseFuture.wait();
    });
    std::atomic<int> lateCalls{0};
    auto dropped = broadcast.subscribe([&](const int&) { ++lateCalls; });

    // The send has picked its subscribers and is held inside the first callback.
    std::jthread sender([&] { broadcast.send(1); });
    entered.get_future().wait();
    dropped.reset();
    release.set_value();
    sender.join();

    EXPECT_EQ(lateCalls.load(), 0);
}

TEST(BroadcastTest, ConcurrentSendsAreSeenInOneOrderByEveryStream) {
    constexpr int kThreads = 4;
    constexpr int kSends = 2000;
    Broadcast<std::pair<int, int>> broadcast;
    auto first = broadcast.subscribe();
    auto second = broadcast.subscribe();
    std::atomic<int> called{0};
    auto subscription = broadcast.subscribe([&](const std::pair<int, int>&) { ++called; });
    {
        std::vector<std::jthread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([&, t] {
                for (int i = 0; i < kSends; ++i) broadcast.send({t, i});
            });
        }
    }
    const auto a = drain<std::pair<int, int>>(first);
    const auto b = drain<std::pair<int, int>>(second);
    ASSERT_EQ(a.size(), std::size_t{kThreads * kSends});
    EXPECT_EQ(a, b);
    EXPECT_EQ(called.load(), kThreads * kSends);
    std::map<int, int> nextOf;
    for (const auto& [thread, index] : a) {
        ASSERT_EQ(index, nextOf[thread]++) << "values of one sender stay in order";
    }
}

TEST(BroadcastTest, AThrowingCallbackIsLoggedAndOthersStillReceive) {
    LogCapture capture;
    Broadcast<int> broadcast;
    auto throwing = broadcast.subscribe([](const int&) { throw std::runtime_error("bad subscriber"); });
    int received = 0;
    auto fine = broadcast.subscribe([&](const int& v) { received = v; });
    broadcast.send(4);
    EXPECT_EQ(received, 4);
    EXPECT_TRUE(capture.contains(LogLevel::fault, "bad subscriber"));
}
