#include "tolms/models/runway_gen4_image.hpp"

#include <algorithm>

namespace tolms {

namespace {

// One store for what both models produce; each accepts inputs of its own.
const OutputConstraints& gen4ImageOutputs() {
    static const OutputConstraints outputs = [] {
        ImageOutputConstraints image;
        image.formats = std::set<ImageFormat>{ImageFormat::png, ImageFormat::jpeg};
        image.resolutions =
            std::vector<Resolution>{{2112, 1188}, {1188, 2112}, {1920, 1440}, {1440, 1920}, {1536, 1536}};
        image.aspectRatios =
            std::unordered_set<AspectRatio>{AspectRatio::ratio16x9(), AspectRatio::ratio9x16(), AspectRatio::ratio4x3(),
                                            AspectRatio::ratio3x4(), AspectRatio::ratio1x1()};
        return OutputConstraints{{OutputElement::image(std::move(image))}};
    }();
    return outputs;
}

TextConstraints prompt() {
    return {.maxTokens = 1000};
}

ImageConstraints referenceImages() {
    ImageConstraints images;
    images.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp};
    images.minWidth = 128;
    images.maxWidth = 4096;
    images.minHeight = 128;
    images.maxHeight = 4096;
    images.maxBytes = 16 * 1024 * 1024;
    return images;
}

PriceQuote::RateCard gen4ImageCard() {
    return {.currency = "credits", .rates = {PriceQuote::Rate(PriceQuote::Unit::outputImages, 8.01, 1)}};
}

}  // namespace

std::optional<Gen4ImageRequest> Gen4ImageRequest::make(const std::vector<std::string>& texts,
                                                       const std::vector<PipelineInput>& images,
                                                       Gen4ImageParameters parameters) {
    if (texts.empty()) {
        return std::nullopt;
    }
    Gen4ImageRequest request{.promptText = InputBundle{.texts = texts}.concatenatedText(),
                             .referenceImages = {},
                             .parameters = std::move(parameters)};
    const std::size_t count = std::min<std::size_t>(images.size(), 3);
    for (std::size_t i = 0; i < count; ++i) {
        request.referenceImages.push_back({.input = images[i], .tag = "img" + std::to_string(i + 1)});
    }
    return request;
}

RunwayTextToImageRequest makeGen4ImageBody(const InputBundle& input, const GenerationOptions& options,
                                           const std::string& remoteModelId) {
    const std::optional<Gen4ImageRequest> request = Gen4ImageRequest::make(
        input.texts, input.images, options.parameters<Gen4ImageParameters>().value_or(Gen4ImageParameters{}));
    RunwayTextToImageRequest body{.model = remoteModelId, .promptText = "", .ratio = "1024:1024"};
    if (!request) {
        return body;
    }
    body.promptText = request->promptText;
    body.ratio = runway::textToImageRatio(request->parameters.aspectRatio);
    for (const ReferenceImage& reference : request->referenceImages) {
        // Only images can be references; anything else in the list is left out.
        if (std::optional<std::string> uri = reference.input.imageString()) {
            body.referenceImages.push_back({.uri = std::move(*uri), .tag = reference.tag});
        }
    }
    body.seed = request->parameters.seed;
    return body;
}

Gen4Image::Gen4Image()
    : CatalogueModel({.id = "gen4-image",
                      .name = "Gen-4 Image",
                      .version = "4",
                      .modelIdentifier = "gen4_image",
                      .aliases = {"gen4-image", "gen4_image", "gen-4-image"},
                      .compatibleProviders = {ProviderType::runway}}) {}

const InputConstraints& Gen4Image::inputConstraints() const {
    static const InputConstraints inputs{
        {InputElement::text(prompt())},
        {InputElement::text(prompt()), InputElement::images(CountRange(1, 3), referenceImages())},
    };
    return inputs;
}

const OutputConstraints& Gen4Image::outputConstraints() const {
    return gen4ImageOutputs();
}

PriceQuote::RateCard Gen4Image::Runway::rateCard(const GenerationOptions&) {
    return gen4ImageCard();
}

PriceUsage Gen4Image::estimatedUsage(const InputBundle& input, const GenerationOptions&) const {
    return PriceUsage::imageUsage(input, 1);
}

Gen4ImageTurbo::Gen4ImageTurbo()
    : CatalogueModel({.id = "gen4-image-turbo",
                      .name = "Gen-4 Image Turbo",
                      .version = "4",
                      .modelIdentifier = "gen4_image_turbo",
                      .aliases = {"gen4-image-turbo", "gen4_image_turbo", "gen-4-image-turbo"},
                      .compatibleProviders = {ProviderType::runway}}) {}

const InputConstraints& Gen4ImageTurbo::inputConstraints() const {
    static const InputConstraints inputs{
        {InputElement::text(prompt()), InputElement::images(CountRange(1, 3), referenceImages())},
    };
    return inputs;
}

const OutputConstraints& Gen4ImageTurbo::outputConstraints() const {
    return gen4ImageOutputs();
}

PriceQuote::RateCard Gen4ImageTurbo::Runway::rateCard(const GenerationOptions&) {
    return gen4ImageCard();
}

PriceUsage Gen4ImageTurbo::estimatedUsage(const InputBundle& input, const GenerationOptions&) const {
    return PriceUsage::imageUsage(input, 1);
}

}  // namespace tolms
