#include "tolms/models/seedream.hpp"

namespace tolms {

namespace {

SeedreamParameters parametersOf(const GenerationOptions& options) {
    return options.parameters<SeedreamParameters>().value_or(SeedreamParameters{});
}

}  // namespace

Seedream::Seedream()
    : OneImageModel({.id = "seedream",
                     .name = "Seedream v4.5",
                     .version = "4.5",
                     .modelIdentifier = "seedream-v4-5",
                     .aliases = {"seedream", "seedream-v4-5"},
                     .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& Seedream::inputConstraints() const {
    static const InputConstraints inputs{{InputElement::text({.maxTokens = 4096, .maxBytes = std::nullopt})}};
    return inputs;
}

const OutputConstraints& Seedream::outputConstraints() const {
    static const OutputConstraints outputs{
        {OutputElement::image({.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png},
                               .resolutions = std::nullopt,
                               .aspectRatios = std::unordered_set<AspectRatio>{
                                   AspectRatio::ratio1x1(), AspectRatio::ratio4x3(), AspectRatio::ratio3x4(),
                                   AspectRatio::ratio16x9(), AspectRatio::ratio9x16(), AspectRatio::ratio21x9()}})}};
    return outputs;
}

// One route with or without images; the seed is not sent.
ProviderRequest<WavespeedImageRequest> Seedream::Wavespeed::makeRequest(const InputBundle& input,
                                                                        const GenerationOptions& options) {
    const SeedreamParameters parameters = parametersOf(options);
    std::optional<std::string> ratio;
    if (parameters.aspectRatio) {
        ratio = wavespeedImageAspectRatioString(*parameters.aspectRatio);
    }
    return {remoteModelId(),
            {.prompt = input.concatenatedText(),
             .outputFormat = "png",
             .enableSyncMode = false,
             .enableBase64Output = false,
             .aspectRatio = std::move(ratio),
             .size = std::nullopt,
             .numImages = std::nullopt,
             .images = std::nullopt}};
}

ProviderRequest<FreepikSeedreamRequest> Seedream::Freepik::makeRequest(const InputBundle& input,
                                                                       const GenerationOptions& options) {
    const SeedreamParameters parameters = parametersOf(options);
    std::optional<FreepikAspectRatio> ratio;
    if (parameters.aspectRatio) {
        ratio = freepikAspectRatio(*parameters.aspectRatio);
    }
    return {"v1/ai/text-to-image/seedream-v4-5",
            {.prompt = input.concatenatedText(),
             .aspectRatio = ratio,
             .seed = parameters.seed,
             .enableSafetyChecker = std::nullopt}};
}

}  // namespace tolms
