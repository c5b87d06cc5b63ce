#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "accounts/network_monitor.hpp"

namespace tamsel::accounts::testing {

// Platform monitors whose paths the test delivers, from a thread of its own as the platform would.
class ScriptedPathMonitors final : public PathMonitorSource {
public:
    struct Monitor final : PathMonitor {
        explicit Monitor(ScriptedPathMonitors& owner) : owner(owner) {}
        void cancel() override { ++owner.cancelled; }
        ScriptedPathMonitors& owner;
    };

    std::unique_ptr<PathMonitor> start(std::function<void(bool)> onPath) override {
        ++started;
        deliver = std::move(onPath);
        return std::make_unique<Monitor>(*this);
    }

    void path(bool satisfied) {
        std::jthread([this, satisfied] { deliver(satisfied); }).join();
    }

    int started = 0;
    int cancelled = 0;
    std::function<void(bool)> deliver;
};

}  // namespace tamsel::accounts::testing
