#include "tolms/models/gpt_image.hpp"

#include "platform/enum_text.hpp"

namespace tolms {

namespace {

InputConstraints gptImageInputs(std::int64_t maxImages) {
    const TextConstraints text{.maxTokens = 32000};
    ImageConstraints images;
    images.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp};
    images.minWidth = 1;
    images.maxWidth = 4096;
    images.minHeight = 1;
    images.maxHeight = 4096;
    images.maxBytes = 25 * 1024 * 1024;
    return InputConstraints{
        {InputElement::text(text)},
        {InputElement::text(text), InputElement::images(CountRange(1, maxImages), images)},
    };
}

ImageOutputConstraints gptImageOutputLimits() {
    ImageOutputConstraints limits;
    limits.formats = std::set<ImageFormat>{ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp};
    limits.resolutions = std::vector<Resolution>{{1024, 1024}, {1536, 1024}, {1024, 1536}};
    limits.aspectRatios =
        std::unordered_set<AspectRatio>{AspectRatio::ratio1x1(), AspectRatio(3, 2), AspectRatio(2, 3)};
    return limits;
}

// Input tokens at 5 per million, each output image at its quality's price.
PriceQuote::RateCard gptImageCard(const GenerationOptions& options, double unsetQualityPrice) {
    double imagePrice = unsetQualityPrice;
    const std::optional<GPTImageParameters> parameters = options.parameters<GPTImageParameters>();
    if (parameters && parameters->quality) {
        switch (*parameters->quality) {
            case GPTImageParameters::ImageQuality::low:
                imagePrice = 0.011;
                break;
            case GPTImageParameters::ImageQuality::medium:
                imagePrice = 0.017;
                break;
            case GPTImageParameters::ImageQuality::high:
                imagePrice = 0.034;
                break;
        }
    }
    return {.currency = "USD",
            .rates = {PriceQuote::Rate(PriceQuote::Unit::inputTokens, 5.0, 1000000),
                      PriceQuote::Rate(PriceQuote::Unit::outputImages, imagePrice, 1)}};
}

}  // namespace

GPTImageRequest::GPTImageRequest(const InputBundle& bundle, GPTImageParameters givenParameters)
    : prompt(bundle.concatenatedText()), images(bundle.images), parameters(std::move(givenParameters)) {}

OpenAIImageGenerationRequest makeGPTImageBody(const InputBundle& input, const GenerationOptions& options,
                                              const std::string& remoteModelId) {
    const GPTImageParameters parameters = options.parameters<GPTImageParameters>().value_or(GPTImageParameters{});
    OpenAIImageGenerationRequest body;
    body.model = remoteModelId;
    body.prompt = input.concatenatedText();
    body.n = parameters.count.value_or(1);
    body.size = parameters.size;
    if (parameters.quality) {
        body.quality = std::string(tamsel::platform::rawValue(*parameters.quality));
    }
    if (parameters.outputFormat) {
        body.outputFormat = std::string(rawValue(*parameters.outputFormat));
    }
    body.outputCompression = parameters.compression;
    body.moderation = parameters.moderation;
    return body;
}

GPTImage1::GPTImage1()
    : CatalogueModel({.id = "gpt-image-1",
                      .name = "GPT Image 1",
                      .version = "1.0",
                      .modelIdentifier = "gpt-image-1",
                      .aliases = {"gpt-image-1", "gpt-image-1-0", "gptimage1"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& GPTImage1::inputConstraints() const {
    static const InputConstraints inputs = gptImageInputs(16);
    return inputs;
}

const OutputConstraints& GPTImage1::outputConstraints() const {
    static const OutputConstraints outputs{{OutputElement::image(gptImageOutputLimits())}};
    return outputs;
}

PriceQuote::RateCard GPTImage1::OpenAI::rateCard(const GenerationOptions& options) {
    return gptImageCard(options, 0.017);
}

PriceUsage GPTImage1::estimatedUsage(const InputBundle& input, const GenerationOptions&) const {
    PriceUsage usage = PriceUsage::imageUsage(input, 1);
    usage.inputVideos = std::nullopt;
    usage.inputAudios = std::nullopt;
    return usage;
}

GPTImage1_5::GPTImage1_5()
    : CatalogueModel({.id = "gpt-image-1.5",
                      .name = "GPT Image 1.5",
                      .version = "1.5",
                      .modelIdentifier = "gpt-image-1.5",
                      .aliases = {"gpt-image-1.5", "gpt-image-1-5", "gptimage1.5"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& GPTImage1_5::inputConstraints() const {
    static const InputConstraints inputs = gptImageInputs(10);
    return inputs;
}

const OutputConstraints& GPTImage1_5::outputConstraints() const {
    static const OutputConstraints outputs{{OutputElement::images(CountRange(1, 10), gptImageOutputLimits())}};
    return outputs;
}

PriceQuote::RateCard GPTImage1_5::OpenAI::rateCard(const GenerationOptions& options) {
    return gptImageCard(options, 0.034);
}

PriceUsage GPTImage1_5::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    const std::optional<GPTImageParameters> parameters = options.parameters<GPTImageParameters>();
    return PriceUsage::imageUsage(input, parameters && parameters->count ? *parameters->count : 1);
}

}  // namespace tolms
