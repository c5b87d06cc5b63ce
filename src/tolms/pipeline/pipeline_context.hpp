#pragma once

// The state that flows through a generation run's steps, and the interface of a step. A step
// never changes the context it is given: it returns an updated copy (or the same one). The model,
// the provider and the two functions never change, so copies share them.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tolms/constraints/price.hpp"
#include "tolms/core/any_sendable.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/pipeline_input.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/pipeline/pipeline_event.hpp"

namespace tolms {

class Model;
class Provider;

// Reports one event to whoever runs the pipeline; callable from any thread.
using EventSink = std::function<void(const PipelineEvent&)>;

// Keys of intermediate results that the library itself uses (any other key is free).
namespace context_keys {
inline constexpr std::string_view priceUsage = PriceUsage::contextKey;
inline constexpr std::string_view priceRawCharge = PriceRawCharge::contextKey;
inline constexpr std::string_view pendingTaskId = "pendingTaskId";
inline constexpr std::string_view concatenatedText = "concatenatedText";
}  // namespace context_keys

class PipelineContext {
public:
    using IntermediateResults = std::map<std::string, AnySendable, std::less<>>;

    // An absent withAuth passes requests through unchanged; an absent emitEvent drops events.
    PipelineContext(InputBundle input, std::shared_ptr<const Model> model, std::shared_ptr<const Provider> provider,
                    GenerationOptions options, IntermediateResults intermediateResults = {},
                    std::vector<PipelineOutput> outputs = {}, RequestModifier withAuth = {}, EventSink emitEvent = {});

    const InputBundle& input() const { return input_; }
    const Model& model() const { return *model_; }
    const std::shared_ptr<const Model>& modelPointer() const { return model_; }
    const Provider& provider() const { return *provider_; }
    const std::shared_ptr<const Provider>& providerPointer() const { return provider_; }
    const GenerationOptions& options() const { return options_; }
    const RequestModifier& withAuth() const { return withAuth_; }
    const EventSink& emitEvent() const { return emitEvent_; }

    // The two fields that may change in place.
    const IntermediateResults& intermediateResults() const { return intermediateResults_; }
    IntermediateResults& intermediateResults() { return intermediateResults_; }
    const std::vector<PipelineOutput>& outputs() const { return outputs_; }
    std::vector<PipelineOutput>& outputs() { return outputs_; }
    // Nothing removes the key.
    void setIntermediateResult(std::string_view key, std::optional<AnySendable> value);

    // The value under the key when it is a T; nothing when absent or of another type.
    template <class T>
    std::optional<T> intermediateResult(std::string_view key) const {
        const auto found = intermediateResults_.find(key);
        return found == intermediateResults_.end() ? std::nullopt : found->second.as<T>();
    }

    // Reports an event when there is someone to report to.
    void emit(const PipelineEvent& event) const;

    PipelineContext with(InputBundle input) const;
    PipelineContext with(IntermediateResults intermediateResults) const;
    PipelineContext with(std::vector<PipelineOutput> outputs) const;
    PipelineContext adding(PipelineOutput output) const;
    PipelineContext setting(std::string_view key, AnySendable value) const;
    // Stores the usage under "priceUsage"; a usage without any counter changes nothing.
    PipelineContext with(const PriceUsage& usage) const;
    PipelineContext withAuthorization(RequestModifier withAuth) const;
    PipelineContext withEventSink(EventSink emitEvent) const;

private:
    InputBundle input_;
    std::shared_ptr<const Model> model_;
    std::shared_ptr<const Provider> provider_;
    GenerationOptions options_;
    IntermediateResults intermediateResults_;
    std::vector<PipelineOutput> outputs_;
    RequestModifier withAuth_;
    EventSink emitEvent_;
};

using StepResult = std::expected<PipelineContext, PipelineError>;

// One step of a run. Steps are immutable values that may serve several runs at once. `execute`
// blocks until the step is done; a step that notices `stop` ends with taskCancelled.
class PipelineStep {
public:
    virtual ~PipelineStep() = default;
    // Constant for a given step; the run's events carry it.
    virtual std::string name() const = 0;
    virtual StepResult execute(const PipelineContext& context, std::stop_token stop) const = 0;
};

using StepList = std::vector<std::shared_ptr<const PipelineStep>>;

}  // namespace tolms
