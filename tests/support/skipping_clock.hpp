#pragma once

// A clock for polling loops whose pauses should pass at once: every sleep moves the time to its
// end straight away (unless stopped) and records its length in seconds, so a test reads the
// back-off a loop chose without waiting for it.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/clock.hpp"

namespace tamsel::testing {

class SkippingClock final : public platform::Clock {
public:
    Instant now() const override {
        const std::lock_guard lock(mutex_);
        return now_;
    }
    WallTime wallNow() const override { return WallTime{}; }
    bool sleepUntil(Instant deadline, std::stop_token stop) override {
        if (stop.stop_requested()) return false;
        const std::lock_guard lock(mutex_);
        pauses_.push_back(std::chrono::duration<double>(deadline - now_).count());
        now_ = std::max(now_, deadline);
        return true;
    }
    std::vector<double> pauses() const {
        const std::lock_guard lock(mutex_);
        return pauses_;
    }
    void clearPauses() {
        const std::lock_guard lock(mutex_);
        pauses_.clear();
    }

private:
    mutable std::mutex mutex_;
    Instant now_{};
    std::vector<double> pauses_;
};

}  // namespace tamsel::testing
