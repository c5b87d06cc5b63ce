#pragma once

// A small kit for repeating an operation over HTTP results: stop conditions look at the attempt
// just made and say whether to stop, delay strategies say how long to wait before the next one,
// and run() drives an operation with one of each. Waits use an injectable clock and end at once
// when the caller's stop token is requested; a cancelled run then ends with taskCancelled instead
// of firing its remaining attempts back to back.
//
//   auto [until, delay] = Retry::standard<Reply>(3, 1s, 10s);
//   auto reply = Retry::execute<Reply>(until, delay, [&] { return HTTP::send<Reply>(request, stop); }, stop);

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "tolms/core/http_error.hpp"

namespace tolms {

using RetryDuration = std::chrono::nanoseconds;

template <class T>
using RetryResult = std::expected<T, HTTPError>;

template <class T>
struct RetryContext {
    // The outcome of the attempt just made.
    RetryResult<T> result;
    // Attempts made so far, this one included (1 after the first).
    std::int64_t attempt = 0;
};

template <class T>
struct RetryOutput {
    RetryResult<T> result;
    // Attempts made; 0 only when the run was cancelled before its first attempt.
    std::int64_t attempts = 0;
};

// True: stop now and return this outcome.
template <class T>
using StopCondition = std::function<bool(const RetryContext<T>&)>;
// The wait before the next attempt, asked with 0 before the first attempt and with n after the
// n-th; a wait that is not above zero means the next attempt starts at once.
using DelayStrategy = std::function<RetryDuration(std::int64_t)>;
template <class T>
using RetryOperation = std::function<RetryResult<T>()>;

template <class T>
struct RetryPolicy {
    StopCondition<T> until;
    DelayStrategy delay;
};

// Conversions of the strategies' arithmetic: never undefined for NaN or huge values (NaN gives
// zero, out-of-range values the nearest representable duration).
double retrySeconds(RetryDuration duration);
RetryDuration retryDurationFromSeconds(double seconds);

struct Retry {
    // The longest a server's Retry-After may make a run wait; a larger value waits this long.
    static constexpr RetryDuration kMaximumRetryAfter = std::chrono::minutes(10);

    // --- stop conditions ---

    template <class T>
    static StopCondition<T> untilSuccess() {
        return [](const RetryContext<T>& context) { return context.result.has_value(); };
    }
    template <class T>
    static StopCondition<T> untilMaxAttempts(std::int64_t maximum) {
        return [maximum](const RetryContext<T>& context) { return context.attempt >= maximum; };
    }
    template <class T>
    static StopCondition<T> untilSuccessOrMaxAttempts(std::int64_t maximum) {
        return untilFirst<T>({untilSuccess<T>(), untilMaxAttempts<T>(maximum)});
    }
    // Asked in order; the first yes stops. With no conditions it never stops.
    template <class T>
    static StopCondition<T> untilFirst(std::vector<StopCondition<T>> conditions) {
        return [conditions = std::move(conditions)](const RetryContext<T>& context) {
            for (const auto& condition : conditions) {
                if (condition(context)) {
                    return true;
                }
            }
            return false;
        };
    }
    // Asked in order; the first no goes on. With no conditions it stops after the first attempt.
    template <class T>
    static StopCondition<T> untilAll(std::vector<StopCondition<T>> conditions) {
        return [conditions = std::move(conditions)](const RetryContext<T>& context) {
            for (const auto& condition : conditions) {
                if (!condition(context)) {
                    return false;
                }
            }
            return true;
        };
    }
    template <class T>
    static StopCondition<T> untilForever() {
        return [](const RetryContext<T>&) { return false; };
    }
    template <class T>
    static StopCondition<T> untilNonRetryable() {
        return [](const RetryContext<T>& context) {
            return context.result.has_value() || !context.result.error().isRetryable();
        };
    }
    template <class T>
    static StopCondition<T> untilDone(std::int64_t maxAttempts) {
        return untilFirst<T>({untilSuccess<T>(), untilNonRetryable<T>(), untilMaxAttempts<T>(maxAttempts)});
    }

    // --- delay strategies ---

    static DelayStrategy noDelay();
    static DelayStrategy fixedDelay(RetryDuration delay);
    static DelayStrategy everyNSeconds(double seconds);
    // base × 2^min(attempt, 10), at most maxDelay; a negative attempt count gives zero.
    static DelayStrategy exponentialBackoff(RetryDuration base, RetryDuration maxDelay);
    // The inner delay moved by a uniform random amount of at most factor × itself, never below zero.
    static DelayStrategy withJitter(DelayStrategy inner, double factor);
    // No wait before the first attempt; the inner strategy after that.
    static DelayStrategy skipFirst(DelayStrategy inner);
    // The server's Retry-After seconds when the latest outcome is rateLimited with seconds (capped
    // at kMaximumRetryAfter), else the fallback.
    template <class T>
    static DelayStrategy respectRetryAfter(DelayStrategy fallback,
                                           std::function<std::optional<RetryResult<T>>()> lastResult) {
        return [fallback = std::move(fallback), lastResult = std::move(lastResult)](std::int64_t attempt) {
            if (const auto latest = lastResult(); latest && !latest->has_value()) {
                if (const auto seconds = serverWait(latest->error())) {
                    return *seconds;
                }
            }
            return fallback(attempt);
        };
    }

    // Stops on a value, on an error that is not retryable, or after maxAttempts; waits
    // baseDelay × 2^n (at most maxDelay) moved by up to half of itself, and not before the first.
    template <class T>
    static RetryPolicy<T> standard(std::int64_t maxAttempts, RetryDuration baseDelay, RetryDuration maxDelay) {
        return {untilDone<T>(maxAttempts), skipFirst(withJitter(exponentialBackoff(baseDelay, maxDelay), 0.5))};
    }

    // --- running ---

    // Attempts one after the other in the calling thread until the condition says stop. A stop
    // requested on `stop` ends the run before the next attempt (also in the middle of a wait) with
    // taskCancelled and the number of attempts made.
    template <class T>
    static RetryOutput<T> run(const StopCondition<T>& until, const DelayStrategy& delay,
                              const RetryOperation<T>& operation, std::stop_token stop = {},
                              tamsel::platform::Clock& clock = tamsel::platform::Clock::real()) {
        std::int64_t counter = 0;
        if (!wait(delay(0), stop, clock)) {
            return {std::unexpected(HTTPError::taskCancelled()), 0};
        }
        for (;;) {
            RetryResult<T> outcome = operation();
            const std::int64_t attempt = counter + 1;
            if (until(RetryContext<T>{outcome, attempt})) {
                return {std::move(outcome), attempt};
            }
            counter = attempt;
            if (!wait(delay(counter), stop, clock)) {
                return {std::unexpected(HTTPError::taskCancelled()), attempt};
            }
        }
    }

    template <class T>
    static RetryResult<T> execute(const StopCondition<T>& until, const DelayStrategy& delay,
                                  const RetryOperation<T>& operation, std::stop_token stop = {},
                                  tamsel::platform::Clock& clock = tamsel::platform::Clock::real()) {
        return run<T>(until, delay, operation, std::move(stop), clock).result;
    }

private:
    // False when the wait was cut short (or never begun) because a stop was requested.
    static bool wait(RetryDuration delay, const std::stop_token& stop, tamsel::platform::Clock& clock);
    static std::optional<RetryDuration> serverWait(const HTTPError& error);
};

}  // namespace tolms
