#include "tolms/models/flux2.hpp"

#include "platform/base64.hpp"

namespace tolms {

namespace {

constexpr std::int64_t kMaxPromptTokens = 8000;
constexpr std::int64_t kMaxImageBytes = 20971520;  // 20 MiB

TextConstraints promptConstraints() {
    return {.maxTokens = kMaxPromptTokens, .maxBytes = std::nullopt};
}

ImageConstraints referenceImages(std::set<ImageFormat> formats) {
    ImageConstraints constraints;
    constraints.formats = std::move(formats);
    constraints.maxBytes = kMaxImageBytes;
    return constraints;
}

OutputConstraints oneImage() {
    return {{OutputElement::image({.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png},
                                   .resolutions = std::nullopt,
                                   .aspectRatios = std::unordered_set<AspectRatio>{
                                       AspectRatio::ratio1x1(), AspectRatio::ratio16x9(), AspectRatio::ratio9x16(),
                                       AspectRatio::ratio4x3(), AspectRatio::ratio3x4()}})}};
}

InputConstraints textWithOptionalImages(std::set<ImageFormat> formats) {
    return {{InputElement::text(promptConstraints())},
            {InputElement::text(promptConstraints()),
             InputElement::images(CountRange(1, 4), referenceImages(std::move(formats)))}};
}

// Freepik takes the first image only, and only as bare Base64: an image given by URL, or a
// first entry of another kind, sends none.
std::optional<std::string> freepikInputImage(const InputBundle& input) {
    if (input.images.empty()) {
        return std::nullopt;
    }
    if (const auto* data = input.images.front().as<PipelineInput::ImageData>()) {
        return tamsel::platform::base64Encode(data->data);
    }
    return std::nullopt;
}

// The fixed part of every Flux 2 request on Wavespeed: PNG, asynchronous, delivered by URL.
WavespeedImageRequest wavespeedBody(const InputBundle& input) {
    return {.prompt = input.concatenatedText(),
            .outputFormat = "png",
            .enableSyncMode = false,
            .enableBase64Output = false,
            .aspectRatio = std::nullopt,
            .size = std::nullopt,
            .numImages = std::nullopt,
            .images = std::nullopt};
}

// "/edit" whenever the images list has entries, even ones that give no reference.
std::string wavespeedRoute(const InputBundle& input, std::string_view edit, std::string_view textToImage) {
    return std::string(input.images.empty() ? textToImage : edit);
}

}  // namespace

// ---- Flux 2 Pro ----

Flux2Pro::Flux2Pro()
    : OneImageModel({.id = "flux-2-pro",
                     .name = "Flux 2 Pro",
                     .version = "2",
                     .modelIdentifier = "flux-2-pro",
                     .aliases = {"flux-2-pro"},
                     .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& Flux2Pro::inputConstraints() const {
    static const InputConstraints inputs =
        textWithOptionalImages({ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp});
    return inputs;
}

const OutputConstraints& Flux2Pro::outputConstraints() const {
    static const OutputConstraints outputs = oneImage();
    return outputs;
}

ProviderRequest<WavespeedImageRequest> Flux2Pro::Wavespeed::makeRequest(const InputBundle& input,
                                                                        const GenerationOptions&) {
    WavespeedImageRequest body = wavespeedBody(input);
    body.images = imageStrings(input.images);
    return {wavespeedRoute(input, "wavespeed-ai/flux-2-pro/edit", "wavespeed-ai/flux-2-pro/text-to-image"),
            std::move(body)};
}

ProviderRequest<FreepikFlux2ProRequest> Flux2Pro::Freepik::makeRequest(const InputBundle& input,
                                                                       const GenerationOptions& options) {
    const Flux2ProParameters parameters = options.parameters<Flux2ProParameters>().value_or(Flux2ProParameters{});
    return {"v1/ai/text-to-image/flux-2-pro",
            {.prompt = input.concatenatedText(),
             .width = parameters.width,
             .height = parameters.height,
             .seed = parameters.seed,
             .promptUpsampling = parameters.promptUpsampling,
             .inputImage = freepikInputImage(input)}};
}

// ---- Flux 2 Turbo ----

Flux2Turbo::Flux2Turbo()
    : OneImageModel({.id = "flux-2-turbo",
                     .name = "Flux 2 Turbo",
                     .version = "2",
                     .modelIdentifier = "flux-2-turbo",
                     .aliases = {"flux-2-turbo"},
                     .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& Flux2Turbo::inputConstraints() const {
    static const InputConstraints inputs{{InputElement::text(promptConstraints())}};
    return inputs;
}

const OutputConstraints& Flux2Turbo::outputConstraints() const {
    static const OutputConstraints outputs = oneImage();
    return outputs;
}

ProviderRequest<WavespeedImageRequest> Flux2Turbo::Wavespeed::makeRequest(const InputBundle& input,
                                                                          const GenerationOptions&) {
    return {"wavespeed-ai/flux-2-turbo/text-to-image", wavespeedBody(input)};
}

ProviderRequest<FreepikFlux2TurboRequest> Flux2Turbo::Freepik::makeRequest(const InputBundle& input,
                                                                           const GenerationOptions& options) {
    const Flux2TurboParameters parameters = options.parameters<Flux2TurboParameters>().value_or(Flux2TurboParameters{});
    std::optional<FreepikImageSize> size;
    if (parameters.width && parameters.height) {
        size = FreepikImageSize{*parameters.width, *parameters.height};
    }
    return {"v1/ai/text-to-image/flux-2-turbo",
            {.prompt = input.concatenatedText(),
             .guidanceScale = parameters.guidanceScale,
             .seed = parameters.seed,
             .imageSize = size,
             .enableSafetyChecker = std::nullopt,
             .outputFormat = parameters.outputFormat}};
}

// ---- Flux 2 Klein ----

Flux2Klein::Flux2Klein()
    : OneImageModel({.id = "flux-2-klein",
                     .name = "Flux 2 Klein",
                     .version = "2",
                     .modelIdentifier = "flux-2-klein",
                     .aliases = {"flux-2-klein"},
                     .compatibleProviders = {ProviderType::freepik, ProviderType::wavespeed}}) {}

const InputConstraints& Flux2Klein::inputConstraints() const {
    static const InputConstraints inputs = textWithOptionalImages({ImageFormat::jpeg, ImageFormat::png});
    return inputs;
}

const OutputConstraints& Flux2Klein::outputConstraints() const {
    static const OutputConstraints outputs = oneImage();
    return outputs;
}

ProviderRequest<WavespeedImageRequest> Flux2Klein::Wavespeed::makeRequest(const InputBundle& input,
                                                                          const GenerationOptions& options) {
    const std::optional<AspectRatio> ratio =
        options.parameters<Flux2KleinParameters>().value_or(Flux2KleinParameters{}).aspectRatio;
    WavespeedImageRequest body = wavespeedBody(input);
    if (ratio) {
        body.aspectRatio = wavespeedImageAspectRatioString(*ratio);
    }
    body.images = imageStrings(input.images);
    return {wavespeedRoute(input, "wavespeed-ai/flux-2-klein-4b/edit", "wavespeed-ai/flux-2-klein-4b/text-to-image"),
            std::move(body)};
}

ProviderRequest<FreepikFlux2KleinRequest> Flux2Klein::Freepik::makeRequest(const InputBundle& input,
                                                                           const GenerationOptions& options) {
    const Flux2KleinParameters parameters = options.parameters<Flux2KleinParameters>().value_or(Flux2KleinParameters{});
    std::optional<FreepikAspectRatio> ratio;
    if (parameters.aspectRatio) {
        ratio = freepikAspectRatio(*parameters.aspectRatio);
        // Freepik's Klein route lists no 21:9 name and refuses it; the nearest it takes is 16:9.
        if (ratio == FreepikAspectRatio::cinematic21x9) {
            ratio = FreepikAspectRatio::widescreen16x9;
        }
    }
    return {"v1/ai/text-to-image/flux-2-klein",
            {.prompt = input.concatenatedText(),
             .aspectRatio = ratio,
             .resolution = parameters.resolution,
             .seed = parameters.seed,
             .inputImage = freepikInputImage(input),
             .safetyTolerance = std::nullopt,
             .outputFormat = parameters.outputFormat}};
}

}  // namespace tolms
