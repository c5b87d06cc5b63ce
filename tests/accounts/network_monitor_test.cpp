#include "accounts/network_monitor.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <thread>

#include "accounts/scripted_path_monitors.hpp"

namespace tamsel::accounts {
namespace {

using namespace std::chrono_literals;
using platform::MainThread;
using testing::ScriptedPathMonitors;

class NetworkMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::initialize(); }
    // Lets everything already posted to the main thread run.
    static void settle() {
        MainThread::runUntil([] { return false; }, 30ms);
    }

    std::shared_ptr<ScriptedPathMonitors> source = std::make_shared<ScriptedPathMonitors>();
    NetworkMonitor monitor{source};
};

TEST_F(NetworkMonitorTest, StartAndStopAreIdempotent) {
    EXPECT_FALSE(monitor.isMonitoring().get());
    EXPECT_FALSE(monitor.hasMonitor());
    monitor.start();
    monitor.start();
    EXPECT_EQ(source->started, 1);
    EXPECT_TRUE(monitor.isMonitoring().get());
    EXPECT_TRUE(monitor.hasMonitor());
    monitor.stop();
    monitor.stop();
    EXPECT_EQ(source->cancelled, 1);
    EXPECT_FALSE(monitor.isMonitoring().get());
    EXPECT_FALSE(monitor.hasMonitor());
}

TEST_F(NetworkMonitorTest, VerdictsArriveOnTheMainThreadWhileMonitoring) {
    int changes = 0;
    monitor.isConnected().changed().connect([&](bool) {
        EXPECT_TRUE(MainThread::isMainThread());
        ++changes;
    });
    monitor.start();
    source->path(true);
    ASSERT_TRUE(MainThread::runUntil([&] { return monitor.isConnected().get(); }));
    source->path(true);
    source->path(false);
    ASSERT_TRUE(MainThread::runUntil([&] { return !monitor.isConnected().get(); }));
    EXPECT_EQ(changes, 2);
}

TEST_F(NetworkMonitorTest, AVerdictQueuedBeforeStopIsDropped) {
    monitor.start();
    source->path(true);
    ASSERT_TRUE(MainThread::runUntil([&] { return monitor.isConnected().get(); }));
    source->path(false);  // posted, not yet run
    monitor.stop();
    settle();
    EXPECT_TRUE(monitor.isConnected().get());

    monitor.start();
    EXPECT_EQ(source->started, 2);
    source->path(false);
    ASSERT_TRUE(MainThread::runUntil([&] { return !monitor.isConnected().get(); }));
}

TEST(NetworkMonitorGioTest, TheFirstVerdictIsTheDesktopsCurrentOne) {
    MainThread::initialize();
    NetworkMonitor monitor;
    const bool available = g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
    int verdicts = 0;
    monitor.isConnected().changed().connect([&](bool) { ++verdicts; });
    monitor.start();
    ASSERT_TRUE(monitor.hasMonitor());
    MainThread::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(monitor.isConnected().get(), available);
    EXPECT_EQ(verdicts, available ? 1 : 0);
    monitor.stop();
    EXPECT_FALSE(monitor.hasMonitor());
}

}  // namespace
}  // namespace tamsel::accounts
