#include "tolms/models/nano_banana.hpp"

#include "platform/base64.hpp"

namespace tolms {

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& nanoBananaInputs() {
    static const InputConstraints inputs = [] {
        const TextConstraints prompt{.maxTokens = 8000, .maxBytes = std::nullopt};
        const ImageConstraints images{
            .formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp},
            .minWidth = 32,
            .maxWidth = 4096,
            .minHeight = 32,
            .maxHeight = 4096,
            .maxBytes = 20971520,
            .matchOutputResolution = false,
        };
        return InputConstraints{
            {InputElement::text(prompt)},
            {InputElement::text(prompt), InputElement::images(CountRange(1, 14), images)},
        };
    }();
    return inputs;
}

// And one for what they produce.
const OutputConstraints& nanoBananaOutputs() {
    static const OutputConstraints outputs{
        {OutputElement::images(
            CountRange(1, 2),
            ImageOutputConstraints{
                .formats = std::set<ImageFormat>{ImageFormat::png},
                .resolutions =
                    std::vector<Resolution>{Resolution::square1080, Resolution::hd1080p, Resolution::hd1080pPortrait,
                                            Resolution::hd1080p4x3, Resolution::hd1080p3x4, Resolution::ultrawide1080p},
                .aspectRatios = std::unordered_set<AspectRatio>{AspectRatio::ratio1x1(), AspectRatio::ratio16x9(),
                                                                AspectRatio::ratio9x16(), AspectRatio::ratio4x3(),
                                                                AspectRatio::ratio21x9()},
            })},
    };
    return outputs;
}

std::string wavespeedSize(NanoBananaParameters::ImageSize size) {
    switch (size) {
        case NanoBananaParameters::ImageSize::oneK:
            return "1024x1024";
        case NanoBananaParameters::ImageSize::twoK:
            return "2048x2048";
        case NanoBananaParameters::ImageSize::fourK:
            return "4096x4096";
    }
    return "1024x1024";
}

}  // namespace

NanoBananaRequest::NanoBananaRequest(const InputBundle& input, NanoBananaParameters parameters)
    : prompt(input.concatenatedText()), referenceImages(input.images), parameters(std::move(parameters)) {}

NanoBananaParameters NanoBananaFamily::parameters(const GenerationOptions& options) {
    return options.parameters<NanoBananaParameters>().value_or(NanoBananaParameters{});
}

GeminiImageRequest NanoBananaFamily::geminiRequest(const InputBundle& input, const GenerationOptions& options) {
    // The fields of a NanoBananaRequest, read straight from the bundle: the request would copy
    // every reference image (up to 14 of 20 MiB) only for the loop below to read it once.
    const NanoBananaParameters chosen = parameters(options);

    // The prompt part is always there, also when the prompt is empty.
    GeminiImageRequest::Content content;
    content.parts.reserve(1 + input.images.size());
    content.parts.push_back({.text = input.concatenatedText()});
    for (const PipelineInput& image : input.images) {
        if (const auto* data = image.as<PipelineInput::ImageData>()) {
            content.parts.push_back(
                {.inlineData = GeminiImageRequest::Part::InlineData{.mimeType = std::string(data->format.mimeType()),
                                                                    .data = InlineMedia::base64(data->data.shared())}});
        } else if (const auto* link = image.as<PipelineInput::ImageURL>()) {
            // The type its name tells ("…/UUID_image.png" in a bucket); a name that tells nothing
            // leaves it to the service.
            std::optional<std::string> mimeType;
            if (const std::optional<ImageFormat> format = ImageFormat::fromFileExtension(link->url.pathExtension())) {
                mimeType = std::string(format->mimeType());
            }
            content.parts.push_back({.fileData = GeminiImageRequest::Part::FileData{
                                         .fileUri = link->url.absoluteString(), .mimeType = std::move(mimeType)}});
        }
    }

    std::optional<GeminiImageRequest::GenerationConfig::ImageConfig> imageConfig;
    if (chosen.aspectRatio || chosen.imageSize) {
        imageConfig = GeminiImageRequest::GenerationConfig::ImageConfig{};
        if (chosen.aspectRatio) {
            imageConfig->aspectRatio = googleAspectRatioText(*chosen.aspectRatio);
        }
        if (chosen.imageSize) {
            imageConfig->imageSize = std::string(tamsel::platform::rawValue(*chosen.imageSize));
        }
    }
    GeminiImageRequest body{.contents = {},
                            .generationConfig = {.responseModalities = {"IMAGE"},
                                                 .imageConfig = std::move(imageConfig),
                                                 .candidateCount = chosen.numberOfImages}};
    // Moved in, never through an initializer list, which would copy every encoded image.
    body.contents.push_back(std::move(content));
    return body;
}

WavespeedImageRequest NanoBananaFamily::wavespeedBody(const InputBundle& input, const GenerationOptions& options) {
    const NanoBananaParameters chosen = parameters(options);
    WavespeedImageRequest body{.prompt = input.concatenatedText(),
                               .outputFormat = "png",
                               .enableSyncMode = false,
                               .enableBase64Output = false};
    if (chosen.aspectRatio) {
        body.aspectRatio = wavespeedImageAspectRatioString(*chosen.aspectRatio);
    }
    if (chosen.imageSize) {
        body.size = wavespeedSize(*chosen.imageSize);
    }
    body.numImages = chosen.numberOfImages;
    body.images = imageStrings(input.images);
    return body;
}

std::string NanoBananaFamily::wavespeedRoute(std::string_view prefix, const InputBundle& input) {
    // Any entry in the images list makes an edit, even one that turns out not to be an image.
    return std::string(prefix) + (input.images.empty() ? "/text-to-image" : "/edit");
}

PriceUsage NanoBananaFamily::estimatedUsage(const InputBundle& input, const GenerationOptions& options) {
    return PriceUsage::imageUsage(input, parameters(options).numberOfImages.value_or(1));
}

PriceQuote::RateCard NanoBananaFamily::tokenAndImageCard(double perMillionInputTokens, double perImage) {
    return {.currency = "USD",
            .rates = {PriceQuote::Rate(PriceQuote::Unit::inputTokens, perMillionInputTokens, 1000000),
                      PriceQuote::Rate(PriceQuote::Unit::outputImages, perImage, 1)}};
}

PriceQuote::RateCard NanoBananaFamily::imageCard(double perImage) {
    return {.currency = "USD", .rates = {PriceQuote::Rate(PriceQuote::Unit::outputImages, perImage, 1)}};
}

NanoBanana::NanoBanana()
    : CatalogueModel({.id = "nano-banana",
                      .name = "Nano Banana",
                      .version = "2.5",
                      .modelIdentifier = "gemini-2.5-flash-image",
                      .aliases = {"nano-banana", "nanobanana", "gemini-2.5-flash-image"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex, ProviderType::wavespeed}}) {}

const InputConstraints& NanoBanana::inputConstraints() const {
    return nanoBananaInputs();
}

const OutputConstraints& NanoBanana::outputConstraints() const {
    return nanoBananaOutputs();
}

PriceUsage NanoBanana::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return NanoBananaFamily::estimatedUsage(input, options);
}

NanoBananaPro::NanoBananaPro()
    : CatalogueModel({.id = "nano-banana-pro",
                      .name = "Nano Banana Pro",
                      .version = "3.0",
                      .modelIdentifier = "gemini-3-pro-image",
                      .aliases = {"nano-banana-pro", "nanobanana-pro", "nano-pro", "gemini-3-pro-image"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex, ProviderType::wavespeed}}) {}

const InputConstraints& NanoBananaPro::inputConstraints() const {
    return nanoBananaInputs();
}

const OutputConstraints& NanoBananaPro::outputConstraints() const {
    return nanoBananaOutputs();
}

PriceUsage NanoBananaPro::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return NanoBananaFamily::estimatedUsage(input, options);
}

}  // namespace tolms
