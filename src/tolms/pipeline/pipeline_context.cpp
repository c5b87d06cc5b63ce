#include "tolms/pipeline/pipeline_context.hpp"

#include <utility>

namespace tolms {

PipelineContext::PipelineContext(InputBundle input, std::shared_ptr<const Model> model,
                                 std::shared_ptr<const Provider> provider, GenerationOptions options,
                                 IntermediateResults intermediateResults, std::vector<PipelineOutput> outputs,
                                 RequestModifier withAuth, EventSink emitEvent)
    : input_(std::move(input)),
      model_(std::move(model)),
      provider_(std::move(provider)),
      options_(std::move(options)),
      intermediateResults_(std::move(intermediateResults)),
      outputs_(std::move(outputs)),
      withAuth_(withAuth ? std::move(withAuth) : RequestModifier([](URLRequest request) { return request; })),
      emitEvent_(std::move(emitEvent)) {}

void PipelineContext::setIntermediateResult(std::string_view key, std::optional<AnySendable> value) {
    if (value) {
        intermediateResults_.insert_or_assign(std::string(key), std::move(*value));
    } else if (const auto found = intermediateResults_.find(key); found != intermediateResults_.end()) {
        intermediateResults_.erase(found);
    }
}

void PipelineContext::emit(const PipelineEvent& event) const {
    if (emitEvent_) {
        emitEvent_(event);
    }
}

PipelineContext PipelineContext::with(InputBundle input) const {
    PipelineContext copy = *this;
    copy.input_ = std::move(input);
    return copy;
}

PipelineContext PipelineContext::with(IntermediateResults intermediateResults) const {
    PipelineContext copy = *this;
    copy.intermediateResults_ = std::move(intermediateResults);
    return copy;
}

PipelineContext PipelineContext::with(std::vector<PipelineOutput> outputs) const {
    PipelineContext copy = *this;
    copy.outputs_ = std::move(outputs);
    return copy;
}

PipelineContext PipelineContext::adding(PipelineOutput output) const {
    PipelineContext copy = *this;
    copy.outputs_.push_back(std::move(output));
    return copy;
}

PipelineContext PipelineContext::setting(std::string_view key, AnySendable value) const {
    PipelineContext copy = *this;
    copy.setIntermediateResult(key, std::move(value));
    return copy;
}

PipelineContext PipelineContext::with(const PriceUsage& usage) const {
    if (!usage.hasValues()) {
        return *this;
    }
    return setting(PriceUsage::contextKey, usage);
}

PipelineContext PipelineContext::withAuthorization(RequestModifier withAuth) const {
    PipelineContext copy = *this;
    if (withAuth) {
        copy.withAuth_ = std::move(withAuth);
    }
    return copy;
}

PipelineContext PipelineContext::withEventSink(EventSink emitEvent) const {
    PipelineContext copy = *this;
    copy.emitEvent_ = std::move(emitEvent);
    return copy;
}

}  // namespace tolms
