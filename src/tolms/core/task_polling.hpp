#pragma once

// Following a provider task to its end: the answers every polled status gives about itself, the
// schedule of one run (time-out, interval, attempt limit) and the loop that fetches the status at
// that interval until the task is finished, failed or out of time. Every adapter whose generation
// is a provider task polls through this one loop; tolms/run/pollable_task.hpp binds it to a
// generation run (events, outputs, price usage).

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "platform/clock.hpp"
#include "platform/try.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/http_error.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/retry.hpp"

namespace tolms {

// A decoded status reply of a provider task, answering five questions about itself: whether the
// task reached an end state, whether that end is a success or a failure, the provider's error text
// and the progress as a fraction from 0 to 1. A status that is not complete is neither a success
// nor a failure.
template <class Status>
concept TaskStatusResponse = DecodesItself<Status> && requires(const Status& status) {
    { status.isComplete() } -> std::same_as<bool>;
    { status.isSuccess() } -> std::same_as<bool>;
    { status.isFailure() } -> std::same_as<bool>;
    { status.errorMessage() } -> std::same_as<std::optional<std::string>>;
    { status.progress() } -> std::same_as<std::optional<double>>;
};

// What one polling run is allowed, fixed before its first fetch.
struct PollSchedule {
    // Seconds, as the run was given it; a timed-out run reports this number.
    double timeout = 0;
    // Seconds between the end of one round and the next fetch; always above zero.
    double interval = 0;
    // Fetches after which a task still running counts as timed out (the first fetch is always
    // made, so 0 behaves as 1).
    std::int64_t maxAttempts = 0;

    // `timeout` when given, else `defaultTimeout`; `pollingInterval` when above zero, else
    // `fallbackInterval`; the attempt limit is timeout ÷ interval truncated toward zero, 0 for a
    // negative or NaN quotient and the largest count for an infinite or huge one.
    static PollSchedule make(std::optional<double> timeout, double defaultTimeout, double pollingInterval,
                             double fallbackInterval);
};

// Called for every fetched status that is still running, the last attempt included, with the
// number of fetches so far (1 for the first) and the status's progress.
using PollObserver = std::function<void(std::int64_t attempt, std::optional<double> progress)>;

// The attempt limit ran out on a status that was still running; carries the run's time-out.
PipelineError pollTimedOut(double timeout);

// The finished status, or what ended the run: a failed fetch (mapped as the HTTP layer's failures
// are), a failed task ("Unknown error" when the provider gave no text) or the time-out. The first
// fetch goes out at once, each later one an interval after the previous round; a failed fetch is
// never repeated. A stop requested on `stop` ends the run at once with taskCancelled, also in the
// middle of a wait or a fetch.
template <TaskStatusResponse Status>
[[nodiscard]] std::expected<Status, PipelineError> pollUntilComplete(
    const std::function<std::expected<Status, HTTPError>()>& fetch, const PollSchedule& schedule,
    const PollObserver& observe, std::stop_token stop,
    tamsel::platform::Clock& clock = tamsel::platform::Clock::real()) {
    const StopCondition<Status> statusCheck = [&observe](const RetryContext<Status>& round) {
        if (!round.result) {
            return true;
        }
        if (!round.result->isComplete()) {
            if (observe) {
                observe(round.attempt, round.result->progress());
            }
            return false;
        }
        return true;
    };
    const StopCondition<Status> until =
        Retry::untilFirst<Status>({statusCheck, Retry::untilMaxAttempts<Status>(schedule.maxAttempts)});
    const DelayStrategy delay = Retry::skipFirst(Retry::everyNSeconds(schedule.interval));
    Status last = TAMSEL_TRY_OR(Retry::run<Status>(until, delay, fetch, std::move(stop), clock).result, PipelineError);
    if (last.isSuccess()) {
        return last;
    }
    if (last.isFailure()) {
        return std::unexpected(PipelineError(PipelineError::TaskFailed{last.errorMessage().value_or("Unknown error")}));
    }
    return std::unexpected(pollTimedOut(schedule.timeout));
}

}  // namespace tolms
