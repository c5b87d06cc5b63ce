#pragma once

// Composes a generation pipeline from the library's standard steps, in any order. Every adder
// returns a new builder and leaves the one it was called on as it was; execute() runs the list
// through the pipeline runner. The builder adds no step of its own: a pipeline without validate()
// does not validate, and loading and generating are added with step() (LoadInputStep,
// GenerateStep).

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "tolms/core/http.hpp"
#include "tolms/core/media.hpp"
#include "tolms/pipeline/pipeline_context.hpp"
#include "tolms/pipeline/pipeline_runner.hpp"

namespace tolms {

class PipelineBuilder {
public:
    PipelineBuilder() = default;

    PipelineBuilder validate() const;
    PipelineBuilder concatenateText(std::string separator) const;
    PipelineBuilder estimatePrice() const;
    PipelineBuilder constrainImageFormat(std::set<ImageFormat> allowedFormats) const;
    // Over an opaque black background.
    PipelineBuilder constrainImageDimensions(std::int64_t width, std::int64_t height, ScaleMode scaleMode,
                                             std::optional<ImageFormat> outputFormat = std::nullopt) const;
    PipelineBuilder constrainVideoFormat(std::set<VideoFormat> allowedFormats) const;
    PipelineBuilder constrainVideoDuration(double maxSeconds) const;
    PipelineBuilder constrainAudioFormat(std::set<AudioFormat> allowedFormats) const;
    PipelineBuilder constrainAudioDuration(double maxSeconds) const;
    PipelineBuilder constrainByteSize(std::int64_t maxBytes) const;
    // Four characters to a token.
    PipelineBuilder constrainTokenSize(std::int64_t maxTokens) const;
    PipelineBuilder actualPrice() const;
    // Any step, the caller's own included.
    PipelineBuilder step(std::shared_ptr<const PipelineStep> step) const;

    // Runs with this function as the context's withAuth; a later call replaces an earlier one.
    PipelineBuilder auth(RequestModifier authFunction) const;

    // The steps in the order they were added.
    const StepList& build() const { return steps_; }

    // Starts a run of the steps on the context (with the builder's authorisation, when it has
    // one) and returns its stream. Each call is a run of its own.
    PipelineStream execute(const PipelineContext& context, std::stop_token stop = {}) const;

private:
    StepList steps_;
    RequestModifier authFunction_;
};

}  // namespace tolms
