#include "tolms/models/gemini2_5_flash.hpp"

#include "platform/base64.hpp"

namespace tolms::Tolms {

namespace {

// An image given by URL is sent with the type its name tells ("…/cat.png" as image/png); a name
// that tells nothing is taken for JPEG.
std::string urlImageMimeType(const URL& url) {
    if (const std::optional<ImageFormat> format = ImageFormat::fromFileExtension(url.pathExtension())) {
        return std::string(format->mimeType());
    }
    return "image/jpeg";
}

GeminiGenerateContentRequest::Part imagePart(const PipelineInput& image, bool& made) {
    made = true;
    if (const auto* data = image.as<PipelineInput::ImageData>()) {
        return {.inlineData =
                    GeminiGenerateContentRequest::InlineData{.mimeType = std::string(data->format.mimeType()),
                                                             .data = InlineMedia::base64(data->data.shared())}};
    }
    if (const auto* link = image.as<PipelineInput::ImageURL>()) {
        return {.fileData = GeminiGenerateContentRequest::FileData{.mimeType = urlImageMimeType(link->url),
                                                                   .fileUri = link->url.absoluteString()}};
    }
    made = false;
    return {};
}

}  // namespace

Gemini2_5Flash::Gemini2_5Flash()
    : CatalogueModel({.id = "gemini-2.5-flash",
                      .name = "Gemini 2.5 Flash",
                      .version = "2.5",
                      .modelIdentifier = "gemini-2.5-flash",
                      .aliases = {"gemini-2.5-flash", "gemini2.5flash", "gemini-2-5-flash"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex}}) {}

GeminiGenerateContentRequest Gemini2_5Flash::makeGenerateContentRequest(const InputBundle& input,
                                                                        const GenerationOptions& options) {
    const Gemini2_5FlashParameters parameters =
        options.parameters<Gemini2_5FlashParameters>().value_or(Gemini2_5FlashParameters{});

    GeminiGenerateContentRequest::Content content{.role = "user", .parts = {}};
    // Two empty texts join to a line feed, which is sent; only a prompt of nothing is left out.
    if (std::string prompt = input.concatenatedText(); !prompt.empty()) {
        content.parts.push_back({.text = std::move(prompt)});
    }
    for (const PipelineInput& image : input.images) {
        bool made = false;
        GeminiGenerateContentRequest::Part part = imagePart(image, made);
        if (made) {
            content.parts.push_back(std::move(part));
        }
    }

    GeminiGenerateContentRequest request{.contents = {}, .generationConfig = std::nullopt};
    // Moved in, never through an initializer list, which would copy every encoded image.
    request.contents.push_back(std::move(content));
    if (parameters != Gemini2_5FlashParameters{}) {
        request.generationConfig = GeminiGenerateContentRequest::GenerationConfig{
            .temperature = parameters.temperature,
            .maxOutputTokens = parameters.maxOutputTokens,
            .topP = parameters.topP,
            .topK = parameters.topK,
            .stopSequences = parameters.stopSequences,
        };
    }
    return request;
}

PriceQuote::RateCard Gemini2_5Flash::tokenRateCard() {
    return {.currency = "USD",
            .rates = {PriceQuote::Rate(PriceQuote::Unit::inputTokens, 0.3, 1000000),
                      PriceQuote::Rate(PriceQuote::Unit::outputTokens, 2.5, 1000000)}};
}

const InputConstraints& Gemini2_5Flash::inputConstraints() const {
    static const InputConstraints inputs = [] {
        const TextConstraints prompt{.maxTokens = 1048576, .maxBytes = std::nullopt};
        const ImageConstraints images{
            .formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp, ImageFormat::gif},
            .minWidth = 1,
            .maxWidth = 4096,
            .minHeight = 1,
            .maxHeight = 4096,
            .maxBytes = 20971520,
            .matchOutputResolution = false,
        };
        return InputConstraints{
            {InputElement::text(prompt)},
            {InputElement::text(prompt), InputElement::images(CountRange(1, 100), images)},
        };
    }();
    return inputs;
}

const OutputConstraints& Gemini2_5Flash::outputConstraints() const {
    static const OutputConstraints outputs{
        {OutputElement::text(TextOutputConstraints{.maxTokens = 65536, .maxBytes = std::nullopt})},
    };
    return outputs;
}

PriceUsage Gemini2_5Flash::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    const std::optional<Gemini2_5FlashParameters> parameters = options.parameters<Gemini2_5FlashParameters>();
    std::optional<std::int64_t> outputTokens = parameters ? parameters->maxOutputTokens : std::nullopt;
    if (!outputTokens) {
        outputTokens = PriceUsage::maxTextOutputTokens(outputConstraints());
    }
    return PriceUsage::textUsage(input, outputTokens);
}

}  // namespace tolms::Tolms
