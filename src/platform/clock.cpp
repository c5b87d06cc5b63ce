#include "platform/clock.hpp"

#include <algorithm>
#include <ctime>

#include "platform/cancellation.hpp"

namespace tamsel::platform {

BootClock::time_point BootClock::now() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point{std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)};
}

WaitResult Clock::waitUntil(Instant deadline, std::stop_token event, std::stop_token cancel) {
    if (event.stop_requested()) {
        return WaitResult::satisfied;
    }
    LinkedStopSource either{event, cancel};
    const bool reachedDeadline = sleepUntil(deadline, either.token());
    if (event.stop_requested()) {
        return WaitResult::satisfied;
    }
    if (reachedDeadline) {
        return WaitResult::timedOut;
    }
    return WaitResult::cancelled;
}

Clock& Clock::real() {
    static RealClock clock;
    return clock;
}

bool RealClock::sleepUntil(Instant deadline, std::stop_token stop) {
    constexpr auto kSlice = std::chrono::seconds(1);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (true) {
        if (stop.stop_requested()) {
            return false;
        }
        const auto current = BootClock::now();
        if (current >= deadline) {
            return true;
        }
        const auto slice = std::min<Duration>(deadline - current, kSlice);
        wake.wait_for(lock, stop, slice, [] { return false; });
    }
}

namespace {
// 2024-01-01T00:00:00Z: a fixed, recognisable date so that tests printing dates are reproducible.
constexpr auto kManualWallStart = std::chrono::sys_seconds{std::chrono::seconds{1704067200}};
// Far from zero, so that code subtracting intervals from "now" never goes below the epoch.
constexpr auto kManualStart = Clock::Instant{std::chrono::hours(24)};
}  // namespace

ManualClock::ManualClock() : ManualClock(kManualStart, kManualWallStart) {}

ManualClock::ManualClock(Instant start, WallTime wallStart) : now_(start), wall_(wallStart) {}

Clock::Instant ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::WallTime ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

bool ManualClock::sleepUntil(Instant deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (stop.stop_requested()) {
        return false;
    }
    if (now_ >= deadline) {
        return true;
    }
    ++sleepers_;
    changed_.notify_all();
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    --sleepers_;
    changed_.notify_all();
    return reached;
}

void ManualClock::advance(Duration by) {
    {
        std::lock_guard lock(mutex_);
        now_ += by;
        wall_ += std::chrono::duration_cast<WallTime::duration>(by);
    }
    changed_.notify_all();
}

void ManualClock::setWallTime(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool ManualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds realTimeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, realTimeout, [&] { return sleepers_ >= count; });
}

}  // namespace tamsel::platform
