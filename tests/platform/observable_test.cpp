#include "platform/observable.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_thread.hpp"

using tamsel::platform::MainThread;
using tamsel::platform::Observable;

namespace {

class ObservableTest : public testing::Test {
protected:
    void SetUp() override { MainThread::initialize(); }

    // Lets everything posted so far run.
    static void drainMainQueue() {
        bool reached = false;
        MainThread::post([&] { reached = true; });
        ASSERT_TRUE(MainThread::runUntil([&] { return reached; }));
    }
};

}  // namespace

TEST_F(ObservableTest, NotifiesSynchronouslyAndOnlyOnARealChange) {
    Observable<int> value{0};
    std::vector<int> emitted;
    value.changed().connect([&](const int& v) {
        EXPECT_EQ(value.get(), v) << "the value is stored before the signal fires";
        emitted.push_back(v);
    });

    for (int next : {1, 1, 2, 2, 1, 0, 0}) {
        value.set(next);
    }
    EXPECT_EQ(emitted, (std::vector<int>{1, 2, 1, 0}));
    EXPECT_EQ(value.get(), 0);
}

TEST_F(ObservableTest, SetFromAWorkerArrivesOnTheMainThreadInOrder) {
    Observable<std::string> value{"start"};
    std::vector<std::string> emitted;
    bool allOnMain = true;
    value.changed().connect([&](const std::string& v) {
        allOnMain = allOnMain && MainThread::isMainThread();
        emitted.push_back(v);
    });

    std::jthread([&] {
        for (const char* next : {"a", "a", "b", "start", "c"}) {
            value.set(next);
        }
    }).join();
    EXPECT_EQ(value.get(), "start") << "nothing changes before the main context runs";
    EXPECT_TRUE(emitted.empty());

    ASSERT_TRUE(MainThread::runUntil([&] { return value.get() == "c"; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(emitted, (std::vector<std::string>{"a", "b", "start", "c"}));
}

TEST_F(ObservableTest, AWorkerSetForAnObservableThatIsGoneDoesNothing) {
    auto value = std::make_unique<Observable<int>>(0);
    int emitted = 0;
    value->changed().connect([&](const int&) { ++emitted; });
    std::jthread([&] { value->set(5); }).join();
    value.reset();
    drainMainQueue();
    EXPECT_EQ(emitted, 0);
}

TEST_F(ObservableTest, ASlotMayDestroyTheObservable) {
    auto value = std::make_unique<Observable<std::string>>("x");
    std::string seen;
    value->changed().connect([&](const std::string& v) {
        seen = v;
        value.reset();
    });
    value->set("y");
    EXPECT_EQ(seen, "y");
    EXPECT_EQ(value, nullptr);
}
