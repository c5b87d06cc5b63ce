#pragma once

// An adapter whose generation is a provider task: it submits the task itself, then hands the
// submit reply to pollTask, which announces the task, polls its status through the library's one
// polling loop (tolms/core/task_polling.hpp) with the run's events, and turns the finished task
// into the run's outputs and price usage. The adapter supplies only what is its own: the task id
// of its submit reply, its status fetch, its completion of a finished task, the price usage of a
// finished status and its polling defaults.
//
//   class Adapter : public ProviderAdapter<Adapter, ProviderConfiguration, PollableTask<Submitted, Status>> {…};
//   return pollTask(HTTP::send<Submitted>(submit, stop), context, stop);

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/try.hpp"
#include "tolms/constraints/price.hpp"
#include "tolms/core/http_error.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/task_polling.hpp"
#include "tolms/pipeline/pipeline_context.hpp"
#include "tolms/pipeline/pipeline_event.hpp"
#include "tolms/run/provider.hpp"

namespace tolms {

// A submit reply that names no task: a status request for it would ask for the list of every
// task (or the folder above it) instead, so the run ends here.
inline HTTPError unnamedTask() {
    return HTTPError::decodingFailed("the provider's reply names no task");
}

template <class Submitted, TaskStatusResponse Status>
class PollableTask : public ConfigurableProvider {
public:
    using SubmitResponse = Submitted;
    using StatusResponse = Status;

    // --- what each adapter supplies ---

    // The provider's name for the task in its submit reply.
    virtual std::string taskId(const SubmitResponse& submitted) const = 0;
    // One status request, authorised with the context's withAuth. The id goes into the path as
    // one name (URL::appendingIdentifier); one that cannot gives unnamedTask.
    [[nodiscard]] virtual std::expected<StatusResponse, HTTPError> fetchStatus(const std::string& taskId,
                                                                               const PipelineContext& context,
                                                                               std::stop_token stop) const = 0;
    // The raw results of a finished, successful task.
    [[nodiscard]] virtual std::expected<std::vector<ProviderResponse>, PipelineError> completeTask(
        const StatusResponse& status, const PipelineContext& context) const = 0;
    // The token usage a finished status reports; none by default.
    virtual std::optional<PriceUsage> priceUsage(const StatusResponse&) const { return std::nullopt; }
    // Seconds; the run's limit when its options give none.
    virtual double defaultPollingTimeout() const = 0;
    // Seconds between two status requests when the options give no positive interval.
    virtual double fallbackPollingInterval() const { return 2.0; }
    // The clock the waits between status requests run on.
    virtual tamsel::platform::Clock& pollingClock() const { return tamsel::platform::Clock::real(); }

    // --- the shared run ---

    // A failed submit, or one whose reply names no task (unnamedTask), ends the run at once,
    // without events or status requests. Otherwise "taskCreated", then the
    // polling of pollUntilComplete, then finishTask. The caller's context is never changed.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> pollTask(
        std::expected<SubmitResponse, HTTPError> submitResult, const PipelineContext& context,
        std::stop_token stop) const {
        const SubmitResponse submitted = TAMSEL_TRY_OR(std::move(submitResult), PipelineError);
        const std::string id = taskId(submitted);
        if (id.empty()) {
            return std::unexpected(PipelineError(unnamedTask()));
        }
        context.emit(PipelineEvent::TaskCreated{id});
        auto finished = TAMSEL_TRY(pollUntilComplete(id, context, stop));
        return finishTask(finished, context, std::move(stop));
    }

    // The status polled until it is finished (see tolms::pollUntilComplete), reporting
    // "taskPolling" and, where the status has one, "taskProgress" for every status still running.
    [[nodiscard]] std::expected<StatusResponse, PipelineError> pollUntilComplete(const std::string& taskId,
                                                                                 const PipelineContext& context,
                                                                                 std::stop_token stop) const {
        const PollSchedule schedule = PollSchedule::make(context.options().timeout, defaultPollingTimeout(),
                                                         context.options().pollingInterval, fallbackPollingInterval());
        const PollObserver observe = [&](std::int64_t attempt, std::optional<double> progress) {
            context.emit(PipelineEvent::TaskPolling{taskId, attempt});
            if (progress) {
                context.emit(PipelineEvent::TaskProgress{taskId, *progress});
            }
        };
        const std::function<std::expected<StatusResponse, HTTPError>()> fetch = [&] {
            return fetchStatus(taskId, context, stop);
        };
        return tolms::pollUntilComplete<StatusResponse>(fetch, schedule, observe, stop, pollingClock());
    }

    // The finished task's results as outputs, one after the other (the first failure ends it),
    // replacing the context's outputs, with the status's price usage recorded.
    [[nodiscard]] std::expected<PipelineContext, PipelineError> finishTask(const StatusResponse& status,
                                                                           const PipelineContext& context,
                                                                           std::stop_token stop) const {
        auto responses = TAMSEL_TRY(completeTask(status, context));
        auto outputs = TAMSEL_TRY(resolveOutputs(responses, context.model().outputConstraints(), context.options(),
                                                 context.withAuth(), std::move(stop)));
        PipelineContext finished = context.with(std::move(outputs));
        if (const std::optional<PriceUsage> usage = priceUsage(status)) {
            finished = finished.with(*usage);
        }
        return finished;
    }
};

}  // namespace tolms
