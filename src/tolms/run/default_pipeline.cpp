#include "tolms/run/default_pipeline.hpp"

#include <algorithm>

#include "tolms/run/adapter_operations.hpp"
#include "tolms/run/steps.hpp"

namespace tolms {

namespace {

std::optional<ProviderModelConfig> configurationFor(const Provider& provider, const Model& model) {
    if (const auto* configurable = dynamic_cast<const ProviderConfigurableModel*>(&model)) {
        return configurable->providerConfig(provider.type());
    }
    return std::nullopt;
}

// Images are fitted to the output size only when the matched combination's first image-kind
// element that asks for it exists and the model names a size.
std::shared_ptr<const PipelineStep> constraintStep(const Model& model, const InputBundle& input,
                                                   const GenerationOptions& options) {
    if (!input.hasImages() && !input.hasPositionedImages()) {
        return nullptr;
    }
    const std::optional<InputConstraint> matched = model.inputConstraints().first(input);
    if (!matched) {
        return nullptr;
    }
    const bool wantsOutputSize = std::ranges::any_of(matched->elements(), [](const InputElement& element) {
        const ImageConstraints* image = element.imageConstraints();
        return image != nullptr && image->matchOutputResolution;
    });
    if (!wantsOutputSize) {
        return nullptr;
    }
    const std::optional<Resolution> target = targetImageSize(model, options);
    if (!target) {
        return nullptr;
    }
    return std::make_shared<ConstrainImageDimensionsStep>(target->width, target->height, ScaleMode::fill, std::nullopt,
                                                          Color::black());
}

}  // namespace

StepList defaultSteps(const std::shared_ptr<const Provider>& provider, const Model& model, const InputBundle& input,
                      const GenerationOptions& options) {
    const bool priced = dynamic_cast<const PriceEstimatingModel*>(&model) != nullptr;
    StepList steps;
    steps.push_back(std::make_shared<ValidateInputStep>());
    if (priced) {
        steps.push_back(std::make_shared<EstimatePriceStep>());
    }
    const std::optional<ProviderModelConfig> config = configurationFor(*provider, model);
    std::shared_ptr<const InputUploader> uploader;
    if (!(config && config->inputMode() == InputMode::data)) {
        if (const auto* asUploader = dynamic_cast<const InputUploader*>(provider.get())) {
            uploader = std::shared_ptr<const InputUploader>(provider, asUploader);
        }
    }
    steps.push_back(std::make_shared<LoadInputStep>(std::move(uploader)));
    if (auto constrain = constraintStep(model, input, options)) {
        steps.push_back(std::move(constrain));
    }
    steps.push_back(std::make_shared<GenerateStep>());
    if (priced) {
        steps.push_back(std::make_shared<ActualPriceStep>());
    }
    return steps;
}

GenerationOptions defaultRunOptions(const Provider& provider, const Model& model, GenerationOptions options) {
    if (options.outputFilePrefix != "output") {
        return options;
    }
    if (const std::optional<ProviderModelConfig> config = configurationFor(provider, model)) {
        std::string prefix = config->modelId();
        std::ranges::replace(prefix, '/', '-');
        std::ranges::replace(prefix, '.', '-');
        options.outputFilePrefix = std::move(prefix);
    }
    return options;
}

PipelineStream defaultPipeline(std::shared_ptr<const Provider> provider, std::shared_ptr<const Model> model,
                               InputBundle input, GenerationOptions options, RequestModifier auth,
                               std::stop_token stop) {
    StepList steps = defaultSteps(provider, *model, input, options);
    GenerationOptions runOptions = defaultRunOptions(*provider, *model, std::move(options));
    PipelineContext context(std::move(input), std::move(model), std::move(provider), std::move(runOptions), {}, {},
                            std::move(auth));
    return pipeline(std::move(steps), std::move(context), std::move(stop));
}

}  // namespace tolms
