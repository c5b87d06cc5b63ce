#include "tolms/run/pipeline_builder.hpp"

#include "tolms/run/steps.hpp"

namespace tolms {

PipelineBuilder PipelineBuilder::validate() const {
    return step(std::make_shared<ValidateInputStep>());
}

PipelineBuilder PipelineBuilder::concatenateText(std::string separator) const {
    return step(std::make_shared<TextConcatenateStep>(std::move(separator)));
}

PipelineBuilder PipelineBuilder::estimatePrice() const {
    return step(std::make_shared<EstimatePriceStep>());
}

PipelineBuilder PipelineBuilder::constrainImageFormat(std::set<ImageFormat> allowedFormats) const {
    return step(std::make_shared<ConstrainImageFormatStep>(std::move(allowedFormats)));
}

PipelineBuilder PipelineBuilder::constrainImageDimensions(std::int64_t width, std::int64_t height, ScaleMode scaleMode,
                                                          std::optional<ImageFormat> outputFormat) const {
    return step(std::make_shared<ConstrainImageDimensionsStep>(width, height, scaleMode, outputFormat, Color::black()));
}

PipelineBuilder PipelineBuilder::constrainVideoFormat(std::set<VideoFormat> allowedFormats) const {
    return step(std::make_shared<ConstrainVideoFormatStep>(std::move(allowedFormats)));
}

PipelineBuilder PipelineBuilder::constrainVideoDuration(double maxSeconds) const {
    return step(std::make_shared<ConstrainVideoDurationStep>(maxSeconds));
}

PipelineBuilder PipelineBuilder::constrainAudioFormat(std::set<AudioFormat> allowedFormats) const {
    return step(std::make_shared<ConstrainAudioFormatStep>(std::move(allowedFormats)));
}

PipelineBuilder PipelineBuilder::constrainAudioDuration(double maxSeconds) const {
    return step(std::make_shared<ConstrainAudioDurationStep>(maxSeconds));
}

PipelineBuilder PipelineBuilder::constrainByteSize(std::int64_t maxBytes) const {
    return step(std::make_shared<ConstrainByteSizeStep>(maxBytes));
}

PipelineBuilder PipelineBuilder::constrainTokenSize(std::int64_t maxTokens) const {
    return step(std::make_shared<ConstrainTokenSizeStep>(maxTokens, 4.0));
}

PipelineBuilder PipelineBuilder::actualPrice() const {
    return step(std::make_shared<ActualPriceStep>());
}

PipelineBuilder PipelineBuilder::step(std::shared_ptr<const PipelineStep> step) const {
    PipelineBuilder next = *this;
    next.steps_.push_back(std::move(step));
    return next;
}

PipelineBuilder PipelineBuilder::auth(RequestModifier authFunction) const {
    PipelineBuilder next = *this;
    next.authFunction_ = std::move(authFunction);
    return next;
}

PipelineStream PipelineBuilder::execute(const PipelineContext& context, std::stop_token stop) const {
    return pipeline(steps_, authFunction_ ? context.withAuthorization(authFunction_) : context, std::move(stop));
}

}  // namespace tolms
