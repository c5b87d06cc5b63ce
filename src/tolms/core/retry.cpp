#include "tolms/core/retry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tolms {

double retrySeconds(RetryDuration duration) {
    return static_cast<double>(duration.count()) / 1e9;
}

RetryDuration retryDurationFromSeconds(double seconds) {
    if (std::isnan(seconds)) {
        return RetryDuration::zero();
    }
    const double nanoseconds = seconds * 1e9;
    // 2^63 is exactly representable as a double; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (nanoseconds >= kLimit) {
        return RetryDuration::max();
    }
    if (nanoseconds <= -kLimit) {
        return RetryDuration::min();
    }
    return RetryDuration(static_cast<RetryDuration::rep>(nanoseconds));
}

DelayStrategy Retry::noDelay() {
    return [](std::int64_t) { return RetryDuration::zero(); };
}

DelayStrategy Retry::fixedDelay(RetryDuration delay) {
    return [delay](std::int64_t) { return delay; };
}

DelayStrategy Retry::everyNSeconds(double seconds) {
    const RetryDuration delay = retryDurationFromSeconds(seconds);
    return [delay](std::int64_t) { return delay; };
}

DelayStrategy Retry::exponentialBackoff(RetryDuration base, RetryDuration maxDelay) {
    return [base, maxDelay](std::int64_t attempt) {
        const double factor =
            attempt < 0 ? 0.0 : std::ldexp(1.0, static_cast<int>(std::min<std::int64_t>(attempt, 10)));
        const RetryDuration delay = retryDurationFromSeconds(retrySeconds(base) * factor);
        return maxDelay < delay ? maxDelay : delay;
    };
}

DelayStrategy Retry::withJitter(DelayStrategy inner, double factor) {
    return [inner = std::move(inner), factor](std::int64_t attempt) {
        const double seconds = retrySeconds(inner(attempt));
        double spread = std::abs(seconds * factor);
        if (!std::isfinite(spread)) {
            spread = 0;
        }
        double moved = seconds;
        if (spread > 0) {
            thread_local std::mt19937_64 generator{std::random_device{}()};
            std::uniform_real_distribution<double> offset(-spread,
                                                          std::nextafter(spread, std::numeric_limits<double>::max()));
            moved += offset(generator);
        }
        if (std::isnan(moved) || moved < 0) {
            moved = 0;
        }
        return retryDurationFromSeconds(moved);
    };
}

DelayStrategy Retry::skipFirst(DelayStrategy inner) {
    return [inner = std::move(inner)](std::int64_t attempt) {
        return attempt == 0 ? RetryDuration::zero() : inner(attempt);
    };
}

std::optional<RetryDuration> Retry::serverWait(const HTTPError& error) {
    if (error.kind() != HTTPError::Kind::rateLimited || !error.retryAfter()) {
        return std::nullopt;
    }
    const double seconds = *error.retryAfter();
    // Only a real number of seconds counts; a hostile or broken value falls back to our own delay.
    if (!std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    return std::min(retryDurationFromSeconds(seconds), kMaximumRetryAfter);
}

bool Retry::wait(RetryDuration delay, const std::stop_token& stop, tamsel::platform::Clock& clock) {
    if (delay > RetryDuration::zero()) {
        // A deadline beyond the clock's range waits as long as the clock can count.
        const auto now = clock.now();
        const auto room = tamsel::platform::Clock::Instant::max() - now;
        return clock.sleepUntil(delay < room ? now + delay : tamsel::platform::Clock::Instant::max(), stop);
    }
    return !stop.stop_requested();
}

}  // namespace tolms
