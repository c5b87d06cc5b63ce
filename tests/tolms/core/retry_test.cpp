#include "tolms/core/retry.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <mutex>

namespace tolms {
namespace {

using namespace std::chrono_literals;
using tamsel::platform::Clock;
using tamsel::platform::ManualClock;

// Sleeps take no real time: each wait is recorded and the clock jumps to its deadline.
class RecordingClock final : public Clock {
public:
    Instant now() const override { return now_; }
    WallTime wallNow() const override { return {}; }
    bool sleepUntil(Instant deadline, std::stop_token stop) override {
        waits.push_back(deadline - now_);
        now_ = std::max(now_, deadline);
        return !stop.stop_requested();
    }
    std::vector<Duration> waits;

private:
    Instant now_{std::chrono::hours(1)};
};

// Fails with the given errors in turn, then succeeds with the attempt number.
struct Script {
    std::vector<HTTPError> failures;
    int calls = 0;
    RetryResult<int> operator()() {
        const int index = calls++;
        if (index < static_cast<int>(failures.size())) {
            return std::unexpected(failures[static_cast<std::size_t>(index)]);
        }
        return index + 1;
    }
};

RetryOperation<int> operation(Script& script) {
    return [&script] { return script(); };
}

TEST(RetryTest, StopConditionsEndTheLoop) {
    struct Case {
        std::string name;
        StopCondition<int> until;
        std::vector<HTTPError> failures;
        std::int64_t attempts;
        bool succeeded;
    };
    const HTTPError unavailable = HTTPError::serverError(503, "");
    const std::vector<Case> cases = {
        {"max 1", Retry::untilMaxAttempts<int>(1), {unavailable, unavailable}, 1, false},
        {"done 1", Retry::untilDone<int>(1), {unavailable, unavailable}, 1, false},
        {"done 0", Retry::untilDone<int>(0), {unavailable, unavailable}, 1, false},
        {"503 three times", Retry::untilDone<int>(5), {unavailable, unavailable, unavailable}, 4, true},
        {"404 is final", Retry::untilDone<int>(5), {HTTPError::serverError(404, "")}, 1, false},
        {"408 goes on", Retry::untilDone<int>(5), {HTTPError::serverError(408, "")}, 2, true},
        {"429 without seconds goes on", Retry::untilDone<int>(5), {HTTPError::rateLimited(std::nullopt, 429)}, 2, true},
        {"cancelled is final", Retry::untilDone<int>(5), {HTTPError::taskCancelled()}, 1, false},
        {"max reached", Retry::untilDone<int>(3), {unavailable, unavailable, unavailable, unavailable}, 3, false},
        {"success or max", Retry::untilSuccessOrMaxAttempts<int>(9), {HTTPError::serverError(404, "")}, 2, true},
        {"all of none", Retry::untilAll<int>({}), {unavailable}, 1, false},
        {"all of two",
         Retry::untilAll<int>({Retry::untilMaxAttempts<int>(2), Retry::untilMaxAttempts<int>(3)}),
         {unavailable, unavailable, unavailable, unavailable},
         3,
         false},
        {"first of",
         Retry::untilFirst<int>({Retry::untilMaxAttempts<int>(4), Retry::untilMaxAttempts<int>(2)}),
         {unavailable, unavailable, unavailable},
         2,
         false},
    };
    for (const Case& c : cases) {
        Script script{c.failures};
        const auto output = Retry::run<int>(c.until, Retry::noDelay(), operation(script));
        EXPECT_EQ(output.attempts, c.attempts) << c.name;
        EXPECT_EQ(script.calls, c.attempts) << c.name;
        EXPECT_EQ(output.result.has_value(), c.succeeded) << c.name;
        if (!c.succeeded && !c.failures.empty()) {
            EXPECT_EQ(output.result.error(),
                      c.failures[static_cast<std::size_t>(
                          std::min<std::int64_t>(c.attempts, static_cast<std::int64_t>(c.failures.size())) - 1)])
                << c.name;
        }
    }
    const RetryContext<int> failed{std::unexpected(HTTPError::networkUnavailable()), 1000};
    EXPECT_FALSE(Retry::untilFirst<int>({})(failed));
    EXPECT_FALSE(Retry::untilForever<int>()(failed));
    EXPECT_TRUE(Retry::untilNonRetryable<int>()(RetryContext<int>{7, 1}));
    EXPECT_FALSE(Retry::untilNonRetryable<int>()(failed));
    EXPECT_EQ(Retry::execute<int>(Retry::untilSuccess<int>(), Retry::noDelay(), [] { return RetryResult<int>(5); }), 5);
}

TEST(RetryTest, ExponentialBackoff) {
    const auto upTo60 = Retry::exponentialBackoff(1s, 60s);
    const std::vector<std::pair<std::int64_t, RetryDuration>> capped = {
        {0, 1s}, {1, 2s}, {5, 32s}, {6, 60s}, {7, 60s}, {1000, 60s}, {-1, 0s},
    };
    for (const auto& [attempt, delay] : capped) {
        EXPECT_EQ(upTo60(attempt), delay) << attempt;
    }
    const auto upTo2000 = Retry::exponentialBackoff(1s, 2000s);
    for (const std::int64_t attempt :
         std::vector<std::int64_t>{10, 11, 20, 1000, std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(upTo2000(attempt), 1024s) << attempt;
    }
    EXPECT_EQ(Retry::exponentialBackoff(250ms, 1h)(3), 2s);
    // A base too large to scale saturates instead of overflowing.
    EXPECT_EQ(Retry::exponentialBackoff(RetryDuration::max(), RetryDuration::max())(10), RetryDuration::max());
}

TEST(RetryTest, JitterStaysWithinItsSpreadAndNeverBelowZero) {
    EXPECT_EQ(Retry::withJitter(Retry::fixedDelay(3s), 0)(1), 3s);
    const auto jittered = Retry::withJitter(Retry::fixedDelay(2s), 0.5);
    const auto wild = Retry::withJitter(Retry::fixedDelay(1s), 5);
    for (int i = 0; i < 500; ++i) {
        const RetryDuration delay = jittered(1);
        EXPECT_GE(delay, 1s);
        EXPECT_LE(delay, 3s);
        EXPECT_GE(wild(1), 0s);
    }
    EXPECT_EQ(Retry::withJitter(Retry::fixedDelay(-1s), 0.5)(1), 0s);
    EXPECT_EQ(Retry::withJitter(Retry::fixedDelay(1s), std::numeric_limits<double>::infinity())(1), 1s);
    EXPECT_EQ(Retry::withJitter(Retry::fixedDelay(1s), std::numeric_limits<double>::quiet_NaN())(1), 1s);
}

TEST(RetryTest, WaitsBetweenAttempts) {
    struct Case {
        std::string name;
        DelayStrategy delay;
        std::int64_t attempts;
        std::vector<Clock::Duration> waits;
    };
    const std::vector<Case> cases = {
        {"fixed waits before the first attempt too", Retry::fixedDelay(5s), 3, {5s, 5s, 5s}},
        {"skipFirst starts at once", Retry::skipFirst(Retry::fixedDelay(5s)), 3, {5s, 5s}},
        {"negative means no sleep", Retry::everyNSeconds(-1), 3, {}},
        {"every 1.5 seconds", Retry::everyNSeconds(1.5), 2, {1500ms, 1500ms}},
        {"no delay", Retry::noDelay(), 4, {}},
    };
    for (const Case& c : cases) {
        RecordingClock clock;
        Script script{std::vector<HTTPError>(10, HTTPError::networkUnavailable())};
        const auto output =
            Retry::run<int>(Retry::untilMaxAttempts<int>(c.attempts), c.delay, operation(script), {}, clock);
        EXPECT_EQ(output.attempts, c.attempts) << c.name;
        EXPECT_EQ(clock.waits, c.waits) << c.name;
    }
}

TEST(RetryTest, StandardPolicy) {
    RecordingClock clock;
    Script script{std::vector<HTTPError>(10, HTTPError::networkUnavailable())};
    const auto [until, delay] = Retry::standard<int>(3, 1s, 10s);
    const auto output = Retry::run<int>(until, delay, operation(script), {}, clock);
    EXPECT_EQ(output.attempts, 3);
    EXPECT_EQ(output.result, std::unexpected(HTTPError::networkUnavailable()));
    ASSERT_EQ(clock.waits.size(), 2u);
    EXPECT_GE(clock.waits[0], 1s);
    EXPECT_LE(clock.waits[0], 3s);
    EXPECT_GE(clock.waits[1], 2s);
    EXPECT_LE(clock.waits[1], 6s);
    for (int i = 0; i < 200; ++i) {
        EXPECT_LE(delay(50), 15s);
    }
}

TEST(RetryTest, RespectRetryAfter) {
    std::optional<RetryResult<int>> latest;
    const auto delay = Retry::respectRetryAfter<int>(Retry::fixedDelay(3s), [&] { return latest; });
    struct Case {
        std::optional<RetryResult<int>> latest;
        RetryDuration expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 3s},
        {RetryResult<int>(1), 3s},
        {std::unexpected(HTTPError::networkUnavailable()), 3s},
        {std::unexpected(HTTPError::rateLimited(std::nullopt, 429)), 3s},
        {std::unexpected(HTTPError::rateLimited(12.0, 429)), 12s},
        {std::unexpected(HTTPError::rateLimited(0.25, 429)), 250ms},
        {std::unexpected(HTTPError::rateLimited(0.0, 429)), 0s},
        // A server cannot make a run wait for a day, or for ever, or go negative.
        {std::unexpected(HTTPError::rateLimited(86400.0, 429)), Retry::kMaximumRetryAfter},
        {std::unexpected(HTTPError::rateLimited(std::numeric_limits<double>::infinity(), 429)), 3s},
        {std::unexpected(HTTPError::rateLimited(std::numeric_limits<double>::quiet_NaN(), 429)), 3s},
        {std::unexpected(HTTPError::rateLimited(-30.0, 429)), 3s},
    };
    for (const Case& c : cases) {
        latest = c.latest;
        EXPECT_EQ(delay(1), c.expected);
    }

    // Recorded by the operation, read by the strategy: a Retry-After of 0 retries without sleeping.
    RecordingClock clock;
    std::mutex mutex;
    std::optional<RetryResult<int>> recorded;
    int calls = 0;
    const auto output = Retry::run<int>(
        Retry::untilDone<int>(5),
        Retry::skipFirst(Retry::respectRetryAfter<int>(Retry::fixedDelay(9s),
                                                       [&] {
                                                           std::lock_guard lock(mutex);
                                                           return recorded;
                                                       })),
        [&]() -> RetryResult<int> {
            RetryResult<int> result =
                ++calls < 3 ? RetryResult<int>(std::unexpected(HTTPError::rateLimited(calls == 1 ? 0.0 : 4.0, 429)))
                            : RetryResult<int>(calls);
            std::lock_guard lock(mutex);
            recorded = result;
            return result;
        },
        {}, clock);
    EXPECT_EQ(output.result, 3);
    EXPECT_EQ(clock.waits, std::vector<Clock::Duration>{4s});
}

TEST(RetryTest, CancellingDuringAWaitEndsTheRun) {
    ManualClock clock;
    std::stop_source stop;
    Script script{std::vector<HTTPError>(10, HTTPError::serverError(503, ""))};
    auto run = std::async(std::launch::async, [&] {
        return Retry::run<int>(Retry::untilForever<int>(), Retry::skipFirst(Retry::fixedDelay(1h)), operation(script),
                               stop.get_token(), clock);
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    stop.request_stop();
    const auto output = run.get();
    EXPECT_EQ(output.result, std::unexpected(HTTPError::taskCancelled()));
    EXPECT_EQ(output.attempts, 1);
    EXPECT_EQ(script.calls, 1);

    // Without waits, a stop still ends the run before the next attempt.
    std::stop_source immediate;
    Script busy{std::vector<HTTPError>(10, HTTPError::networkUnavailable())};
    const auto stopped = Retry::run<int>(
        Retry::untilForever<int>(), Retry::noDelay(),
        [&]() -> RetryResult<int> {
            if (busy.calls == 2) {
                immediate.request_stop();
            }
            return busy();
        },
        immediate.get_token(), clock);
    EXPECT_EQ(stopped.result, std::unexpected(HTTPError::taskCancelled()));
    EXPECT_EQ(stopped.attempts, 3);

    std::stop_source before;
    before.request_stop();
    Script never;
    const auto none = Retry::run<int>(Retry::untilDone<int>(3), Retry::noDelay(), operation(never), before.get_token());
    EXPECT_EQ(none.attempts, 0);
    EXPECT_EQ(never.calls, 0);
    EXPECT_EQ(none.result, std::unexpected(HTTPError::taskCancelled()));
}

}  // namespace
}  // namespace tolms
