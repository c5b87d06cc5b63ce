#include "tolms/models/flux_kontext_pro.hpp"

#include "platform/base64.hpp"

namespace tolms {

namespace {

TextConstraints promptConstraints() {
    return {.maxTokens = 8000, .maxBytes = std::nullopt};
}

FluxKontextProParameters parametersOf(const GenerationOptions& options) {
    return options.parameters<FluxKontextProParameters>().value_or(FluxKontextProParameters{});
}

}  // namespace

FluxKontextPro::FluxKontextPro()
    : OneImageModel({.id = "flux-kontext-pro",
                     .name = "Flux Kontext Pro",
                     .version = "1",
                     .modelIdentifier = "flux-kontext-pro",
                     .aliases = {"flux-kontext-pro"},
                     .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& FluxKontextPro::inputConstraints() const {
    static const InputConstraints inputs = [] {
        ImageConstraints image;
        image.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp};
        image.maxBytes = 20971520;  // 20 MiB
        return InputConstraints{{InputElement::text(promptConstraints())},
                                {InputElement::text(promptConstraints()), InputElement::image(image)}};
    }();
    return inputs;
}

const OutputConstraints& FluxKontextPro::outputConstraints() const {
    static const OutputConstraints outputs{
        {OutputElement::image({.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png},
                               .resolutions = std::nullopt,
                               .aspectRatios = std::unordered_set<AspectRatio>{
                                   AspectRatio::ratio1x1(), AspectRatio::ratio4x3(), AspectRatio::ratio3x4(),
                                   AspectRatio::ratio16x9(), AspectRatio::ratio9x16()}})}};
    return outputs;
}

ProviderRequest<WavespeedKontextRequest> FluxKontextPro::Wavespeed::makeRequest(const InputBundle& input,
                                                                                const GenerationOptions& options) {
    const FluxKontextProParameters parameters = parametersOf(options);
    WavespeedKontextRequest body{.prompt = input.concatenatedText(),
                                 .image = std::nullopt,
                                 .aspectRatio = std::nullopt,
                                 .guidanceScale = parameters.guidance};
    if (!input.images.empty()) {
        // Only the first entry is looked at; one that is no image still chooses the editing route.
        body.image = input.images.front().imageString();
    }
    if (parameters.aspectRatio) {
        body.aspectRatio = wavespeedImageAspectRatioString(*parameters.aspectRatio);
    }
    return {input.images.empty() ? "wavespeed-ai/flux-kontext-pro/text-to-image" : "wavespeed-ai/flux-kontext-pro",
            std::move(body)};
}

ProviderRequest<FreepikFluxKontextProRequest> FluxKontextPro::Freepik::makeRequest(const InputBundle& input,
                                                                                   const GenerationOptions& options) {
    const FluxKontextProParameters parameters = parametersOf(options);
    std::optional<std::string> inputImage;
    if (!input.images.empty()) {
        const PipelineInput& first = input.images.front();
        if (const auto* data = first.as<PipelineInput::ImageData>()) {
            inputImage = tamsel::platform::base64Encode(data->data);
        } else {
            inputImage = first.urlString();
        }
    }
    std::optional<FreepikAspectRatio> ratio;
    if (parameters.aspectRatio) {
        ratio = freepikAspectRatio(*parameters.aspectRatio);
    }
    return {"v1/ai/text-to-image/flux-kontext-pro",
            {.prompt = input.concatenatedText(),
             .inputImage = std::move(inputImage),
             .promptUpsampling = std::nullopt,
             .seed = parameters.seed,
             .guidance = parameters.guidance,
             .steps = parameters.steps,
             .aspectRatio = ratio,
             .safetyTolerance = std::nullopt,
             .outputFormat = parameters.outputFormat}};
}

}  // namespace tolms
