#include "tolms/pipeline/pipeline_runner.hpp"

#include <chrono>
#include <utility>

namespace tolms {

using Elements = tamsel::platform::Broadcast<PipelineResult>;

std::optional<PipelineResult> PipelineStream::next(std::stop_token stop) {
    return elements_.next(std::move(stop));
}

std::optional<PipelineResult> PipelineStream::tryNext() {
    return elements_.tryNext();
}

std::vector<PipelineResult> PipelineStream::collect() {
    std::vector<PipelineResult> results;
    while (auto element = elements_.next()) {
        results.push_back(std::move(*element));
    }
    return results;
}

PipelineStream PipelineStream::failed(PipelineError error) {
    Elements elements;
    PipelineStream stream(elements.subscribe(), nullptr);
    elements.send(std::unexpected(std::move(error)));
    elements.finish();
    return stream;
}

void PipelineStream::cancel() {
    if (cancellation_) {
        cancellation_->request_stop();
    }
}

namespace {

void run(const StepList& steps, PipelineContext context, const std::shared_ptr<Elements>& elements,
         std::stop_token stop) {
    elements->send(PipelineEvent(PipelineEvent::Started{}));
    // Events that steps report go into the stream between the runner's own.
    std::weak_ptr<Elements> sink = elements;
    context = context.withEventSink([sink](const PipelineEvent& event) {
        if (auto target = sink.lock()) {
            target->send(event);
        }
    });

    std::vector<StepInfo> finished;
    const auto total = static_cast<std::int64_t>(steps.size());
    for (std::int64_t index = 0; index < total; ++index) {
        const PipelineStep& step = *steps[static_cast<std::size_t>(index)];
        elements->send(PipelineEvent(PipelineEvent::StepStarted{step.name(), index, total}));
        if (stop.stop_requested()) {
            elements->send(std::unexpected(PipelineError::stepFailed(step.name(), PipelineError::TaskCancelled{})));
            return;
        }
        const auto begin = std::chrono::steady_clock::now();
        StepResult result = step.execute(context, stop);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        if (!result) {
            elements->send(std::unexpected(PipelineError::stepFailed(step.name(), std::move(result.error()))));
            return;
        }
        finished.push_back(StepInfo{step.name(), took.count()});
        context = std::move(*result);
        elements->send(PipelineEvent(PipelineEvent::StepCompleted{step.name(), index, total}));
    }
    elements->send(PipelineEvent(PipelineEvent::Completed{context.outputs(), std::move(finished)}));
}

}  // namespace

PipelineStream pipeline(StepList steps, PipelineContext context, std::stop_token stop) {
    auto elements = std::make_shared<Elements>();
    auto cancellation = std::make_shared<std::stop_source>();
    PipelineStream stream(elements->subscribe(), cancellation);
    const bool started = pipelineRuns().start([steps = std::move(steps), context = std::move(context), elements,
                                               cancellation, outer = std::move(stop)](std::stop_token owner) mutable {
        std::stop_callback forward(outer, [cancellation] { cancellation->request_stop(); });
        std::stop_callback shutdown(owner, [cancellation] { cancellation->request_stop(); });
        try {
            run(steps, std::move(context), elements, cancellation->get_token());
        } catch (const std::exception& e) {
            // Steps report failures as values; one that throws anyway must not leave readers waiting.
            elements->send(std::unexpected(PipelineError(PipelineError::PipelineAborted{e.what()})));
        } catch (...) {
            elements->send(std::unexpected(PipelineError(PipelineError::PipelineAborted{"unexpected failure"})));
        }
        elements->finish();
    });
    if (!started) {
        elements->send(std::unexpected(PipelineError(PipelineError::TaskCancelled{})));
        elements->finish();
    }
    return stream;
}

tamsel::platform::ThreadOwner& pipelineRuns() {
    static tamsel::platform::ThreadOwner* const owner = new tamsel::platform::ThreadOwner;
    return *owner;
}

}  // namespace tolms
