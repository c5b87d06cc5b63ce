#include "platform/notification_center.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/main_thread.hpp"

namespace tamsel::platform {
namespace {

using namespace std::chrono_literals;

class NotificationCenterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MainThread::initialize(); }
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversByNameOnTheMainThreadInPostOrder) {
    std::vector<std::string> seen;
    std::vector<std::string> all;
    bool onMain = true;
    auto named = center.addObserver("recovered", [&](const Notification& n) {
        onMain = onMain && MainThread::isMainThread();
        seen.push_back(n.userInfo.value("message", ""));
    });
    auto any = center.addObserver("", [&](const Notification& n) { all.push_back(n.name); });

    std::thread worker([&] {
        center.post("recovered", {{"message", "first"}});
        center.post("other");
        center.post("recovered", {{"message", "second"}});
    });
    worker.join();
    ASSERT_TRUE(MainThread::runUntil([&] { return all.size() == 3; }, 5s));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(all, (std::vector<std::string>{"recovered", "other", "recovered"}));
}

TEST_F(NotificationCenterTest, ADroppedObserverMissesNotificationsAlreadyUnderWay) {
    int calls = 0;
    auto subscription = center.addObserver("x", [&](const Notification&) { ++calls; });
    center.post("x");  // queued for the main thread, not yet delivered
    subscription.reset();
    center.post("x");
    MainThread::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tamsel::platform
