#pragma once

// Whether the network is reachable, watched only while someone asks: the coupon service starts it
// when a check of the pass fails, so the check can be repeated as soon as the network is back, and
// the shell watches isConnected. It republishes the verdicts of the desktop's network monitor
// (GIO) as observable state on the main thread.
//
// start() and stop() belong to the main thread. Each start() makes a fresh platform monitor, which
// reports the current state soon after starting and again on every change; each stop() cancels it.
// A verdict that arrives after stop() changes nothing.

#include <functional>
#include <memory>

#include "platform/observable.hpp"

namespace tamsel::accounts {

// One running platform monitor.
class PathMonitor {
public:
    virtual ~PathMonitor() = default;
    virtual void cancel() = 0;
};

// Makes platform monitors. `onPath` gets true when the path is usable ("satisfied") and false for
// every other state; it may be called on any thread.
class PathMonitorSource {
public:
    virtual ~PathMonitorSource() = default;
    virtual std::unique_ptr<PathMonitor> start(std::function<void(bool satisfied)> onPath) = 0;

    // GIO's network monitor: usable while it says the network is available.
    static std::shared_ptr<PathMonitorSource> system();
};

class NetworkMonitor {
public:
    NetworkMonitor();
    explicit NetworkMonitor(std::shared_ptr<PathMonitorSource> source);
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    void start();
    void stop();

    // False at first; the last verdict delivered while monitoring. Kept when monitoring stops.
    platform::Observable<bool>& isConnected();
    platform::Observable<bool>& isMonitoring();
    // Whether a platform monitor is running (exactly while monitoring).
    bool hasMonitor() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tamsel::accounts
