#include "tolms/models/gpt_chat.hpp"

#include "platform/enum_text.hpp"

namespace tolms {

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& gptChatInputs() {
    static const InputConstraints inputs = [] {
        const TextConstraints text{.maxTokens = 128000};
        ImageConstraints images;
        images.formats =
            std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp, ImageFormat::gif};
        images.minWidth = 1;
        images.maxWidth = 4096;
        images.minHeight = 1;
        images.maxHeight = 4096;
        images.maxBytes = 20 * 1024 * 1024;
        return InputConstraints{
            {InputElement::text(text)},
            {InputElement::text(text), InputElement::images(CountRange(1, 10), images)},
        };
    }();
    return inputs;
}

// And one for what they produce.
const OutputConstraints& gptChatOutputs() {
    static const OutputConstraints outputs{{OutputElement::text(TextOutputConstraints{.maxTokens = 16384})}};
    return outputs;
}

OpenAIGPTRequest::Message openAIMessage(const GPTRequest::Message& message) {
    OpenAIGPTRequest::Message converted{.role = std::string(tamsel::platform::rawValue(message.role)),
                                        .content = OpenAIGPTRequest::Content::text("")};
    if (message.content.size() == 1) {
        if (const auto* text = std::get_if<std::string>(&message.content.front())) {
            converted.content = OpenAIGPTRequest::Content::text(*text);
            return converted;
        }
    }
    // Several items, a lone image or nothing at all: a list of parts (an empty list for nothing).
    std::vector<OpenAIGPTRequest::ContentPart> parts;
    for (const GPTRequest::Message::Content& item : message.content) {
        if (const auto* text = std::get_if<std::string>(&item)) {
            parts.push_back({.type = "text", .text = *text, .imageUrl = std::nullopt});
        } else {
            parts.push_back(
                {.type = "image_url",
                 .text = std::nullopt,
                 .imageUrl = OpenAIGPTRequest::ImageUrl{std::get<GPTRequest::Message::ImageUrl>(item).url}});
        }
    }
    converted.content = OpenAIGPTRequest::Content::parts(std::move(parts));
    return converted;
}

PriceUsage gptChatUsage(const InputBundle& input, const GenerationOptions& options) {
    const std::optional<GPTParameters> parameters = options.parameters<GPTParameters>();
    std::optional<std::int64_t> outputTokens = parameters ? parameters->maxTokens : std::nullopt;
    if (!outputTokens) {
        outputTokens = PriceUsage::maxTextOutputTokens(gptChatOutputs());
    }
    return PriceUsage::textUsage(input, outputTokens);
}

PriceQuote::RateCard tokenCard(double inputPerMillion, double outputPerMillion) {
    return {.currency = "USD",
            .rates = {PriceQuote::Rate(PriceQuote::Unit::inputTokens, inputPerMillion, 1000000),
                      PriceQuote::Rate(PriceQuote::Unit::outputTokens, outputPerMillion, 1000000)}};
}

}  // namespace

GPTRequest::GPTRequest(const InputBundle& bundle, GPTParameters givenParameters)
    : parameters(std::move(givenParameters)) {
    Message message;
    const std::string prompt = bundle.concatenatedText();
    if (!prompt.empty()) {
        message.content.emplace_back(prompt);
    }
    for (const PipelineInput& image : bundle.images) {
        if (std::optional<std::string> url = image.imageString()) {
            message.content.emplace_back(Message::ImageUrl{std::move(*url)});
        }
    }
    messages.push_back(std::move(message));
}

OpenAIGPTRequest makeGPTChatBody(const InputBundle& input, const GenerationOptions& options,
                                 const std::string& remoteModelId) {
    const GPTRequest request(input, options.parameters<GPTParameters>().value_or(GPTParameters{}));
    const GPTParameters& parameters = request.parameters;
    OpenAIGPTRequest body;
    body.model = remoteModelId;
    for (const GPTRequest::Message& message : request.messages) {
        body.messages.push_back(openAIMessage(message));
    }
    body.temperature = parameters.temperature;
    body.maxTokens = parameters.maxTokens;
    body.topP = parameters.topP;
    body.frequencyPenalty = parameters.frequencyPenalty;
    body.presencePenalty = parameters.presencePenalty;
    body.stop = parameters.stopSequences;
    if (parameters.responseFormat) {
        body.responseFormat =
            OpenAIGPTRequest::ResponseFormat{std::string(tamsel::platform::rawValue(*parameters.responseFormat))};
    }
    return body;
}

GPT4o::GPT4o()
    : CatalogueModel({.id = "gpt-4o",
                      .name = "GPT-4o",
                      .version = "4.0",
                      .modelIdentifier = "gpt-4o",
                      .aliases = {"gpt-4o", "gpt4o"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& GPT4o::inputConstraints() const {
    return gptChatInputs();
}

const OutputConstraints& GPT4o::outputConstraints() const {
    return gptChatOutputs();
}

PriceQuote::RateCard GPT4o::OpenAI::rateCard(const GenerationOptions&) {
    return tokenCard(2.5, 10.0);
}

PriceUsage GPT4o::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return gptChatUsage(input, options);
}

GPT4oMini::GPT4oMini()
    : CatalogueModel({.id = "gpt-4o-mini",
                      .name = "GPT-4o Mini",
                      .version = "4.0",
                      .modelIdentifier = "gpt-4o-mini",
                      .aliases = {"gpt-4o-mini", "gpt4o-mini", "gpt-mini"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& GPT4oMini::inputConstraints() const {
    return gptChatInputs();
}

const OutputConstraints& GPT4oMini::outputConstraints() const {
    return gptChatOutputs();
}

PriceQuote::RateCard GPT4oMini::OpenAI::rateCard(const GenerationOptions&) {
    return tokenCard(0.15, 0.6);
}

PriceUsage GPT4oMini::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return gptChatUsage(input, options);
}

}  // namespace tolms
