#pragma once

// Time comes from an injectable Clock so that polling loops, timers and time-outs can be tested in
// milliseconds: production code takes a Clock& (usually Clock::real()), tests hand it a ManualClock
// whose time moves only when the test says so. Every wait takes a stop token and ends promptly when
// it is stopped.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace tamsel::platform {

// A chrono clock on CLOCK_BOOTTIME: monotonic, and unlike steady_clock it keeps counting while the
// machine is suspended, so a poll interval or a time-out measures real elapsed time.
struct BootClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

// How a wait for an event ended.
enum class WaitResult { satisfied, timedOut, cancelled };

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = BootClock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // For measuring intervals and computing deadlines.
    virtual Instant now() const = 0;
    // For dates that are shown or stored; never for intervals (it jumps when the user sets the time).
    virtual WallTime wallNow() const = 0;

    // Blocks until `deadline` or until `stop` is requested, whichever comes first. Returns true when
    // the deadline was reached, false when the wait was cut short by the stop token (also when it was
    // already requested at the call).
    virtual bool sleepUntil(Instant deadline, std::stop_token stop) = 0;

    bool sleepFor(Duration duration, std::stop_token stop) { return sleepUntil(now() + duration, std::move(stop)); }

    // Waits until `event` is requested (a stop token used as a one-shot signal: whoever produces the
    // awaited result requests stop on its source after storing it), the deadline passes, or `cancel`
    // is requested. An event that happened is reported as satisfied even when the other two ended the
    // wait at the same moment.
    WaitResult waitUntil(Instant deadline, std::stop_token event, std::stop_token cancel);
    WaitResult waitFor(Duration timeout, std::stop_token event, std::stop_token cancel) {
        return waitUntil(now() + timeout, std::move(event), std::move(cancel));
    }

    // The process-wide real clock.
    static Clock& real();
};

// The real clock. Waits are taken in slices of at most a second against the boot clock, because
// condition variables measure on CLOCK_MONOTONIC, which stands still during suspend: after a resume
// a wait whose deadline passed meanwhile ends within a second.
class RealClock final : public Clock {
public:
    Instant now() const override { return BootClock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    bool sleepUntil(Instant deadline, std::stop_token stop) override;
};

// A clock for tests. Time stands still until advance() moves it; sleepers whose deadline has been
// reached then wake. Use waitForSleepers() to know that the code under test has reached its wait
// before advancing, so a test never depends on scheduling luck.
class ManualClock final : public Clock {
public:
    // Starts at an arbitrary boot-clock instant and at 2024-01-01T00:00:00Z wall time.
    ManualClock();
    ManualClock(Instant start, WallTime wallStart);

    Instant now() const override;
    WallTime wallNow() const override;
    bool sleepUntil(Instant deadline, std::stop_token stop) override;

    // Moves both the instant and the wall time forward and wakes every sleeper that is due.
    void advance(Duration by);
    // Changes only the wall time, as when the user sets the system clock.
    void setWallTime(WallTime wall);

    // Threads currently blocked in sleepUntil().
    std::size_t sleeperCount() const;
    // Blocks (in real time, up to `realTimeout`) until at least `count` threads sleep on this clock.
    // Returns false on time-out.
    bool waitForSleepers(std::size_t count, std::chrono::milliseconds realTimeout = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    Instant now_;
    WallTime wall_;
    std::size_t sleepers_ = 0;
};

}  // namespace tamsel::platform
