#pragma once

// The runner: executes a list of steps in order on a thread of its own and reports the run as a
// stream of results (events, or the one failure that ended the run). The stream buffers without
// limit, may be read from any thread and always ends: after `completed`, or after the failure.
//
//   PipelineStream stream = pipeline(steps, context);
//   while (auto element = stream.next()) { ... }

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/broadcast.hpp"
#include "platform/thread_owner.hpp"
#include "tolms/pipeline/pipeline_context.hpp"
#include "tolms/pipeline/pipeline_event.hpp"

namespace tolms {

class PipelineStream {
public:
    // A stream that has already ended with this one failure: no run stands behind it, so nothing
    // is sent anywhere. For refusals decided before a run could start.
    static PipelineStream failed(PipelineError error);

    // Blocks until the next element arrives; nothing once the run has ended and every element has
    // been read, or as soon as `stop` is requested (the run itself goes on).
    std::optional<PipelineResult> next(std::stop_token stop = {});
    // The next element if one is waiting.
    std::optional<PipelineResult> tryNext();
    // Every remaining element, until the run ends.
    std::vector<PipelineResult> collect();

    // Asks the run to stop: the step under way sees its stop token, no later step starts, and the
    // run ends with a failure whose underlying error is taskCancelled.
    void cancel();

private:
    friend PipelineStream pipeline(StepList steps, PipelineContext context, std::stop_token stop);
    PipelineStream(tamsel::platform::Broadcast<PipelineResult>::Stream elements,
                   std::shared_ptr<std::stop_source> cancellation)
        : elements_(std::move(elements)), cancellation_(std::move(cancellation)) {}

    tamsel::platform::Broadcast<PipelineResult>::Stream elements_;
    std::shared_ptr<std::stop_source> cancellation_;
};

// Starts the run at once and returns its stream. The elements: `started`; then per step
// stepStarted(name, i, n), the events the step reports, stepCompleted(name, i, n); finally
// completed(outputs, finished steps). A failing step ends the run with one failure element,
// stepFailed(name, error), and no later step runs. Whatever emitEvent the context had is replaced
// by the stream. A requested `stop` (or cancel()) fails the step under way or the next one with
// taskCancelled. When nobody reads the stream the run still goes to its end. The run's thread
// belongs to pipelineRuns(); once that has been stopped, no run starts: the stream holds one
// failure, taskCancelled, and ends.
PipelineStream pipeline(StepList steps, PipelineContext context, std::stop_token stop = {});

// The owner of every run's thread. Its stop reaches each run as cancel() does; a host stops and
// joins it at shutdown, so that no run outlives the application. Never destroyed: runs still going
// when a process exits without that end with the process.
tamsel::platform::ThreadOwner& pipelineRuns();

}  // namespace tolms
