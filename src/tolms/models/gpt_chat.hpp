#pragma once

// The GPT chat models, run on OpenAI: a prompt, optionally with images, answered with text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolms/models/model.hpp"
#include "tolms/wire/openai_requests.hpp"

namespace tolms {

// Sampling settings of a chat request, passed through unchecked; unset fields are not sent.
struct GPTParameters {
    enum class ResponseFormat { text, json };

    std::optional<double> temperature;
    // Also the estimated output tokens.
    std::optional<std::int64_t> maxTokens;
    std::optional<double> topP;
    std::optional<double> frequencyPenalty;
    std::optional<double> presencePenalty;
    std::optional<std::vector<std::string>> stopSequences;
    std::optional<ResponseFormat> responseFormat;

    friend bool operator==(const GPTParameters&, const GPTParameters&) = default;
};

constexpr auto enumCases(GPTParameters::ResponseFormat) {
    return std::array{std::pair{GPTParameters::ResponseFormat::text, std::string_view("text")},
                      std::pair{GPTParameters::ResponseFormat::json, std::string_view("json_object")}};
}

// A chat request before it takes a provider's form.
struct GPTRequest {
    struct Message {
        enum class Role { system, user, assistant };
        Role role = Role::user;
        // Text items and image URLs (data URLs or plain URLs), in order.
        struct ImageUrl {
            std::string url;
            friend bool operator==(const ImageUrl&, const ImageUrl&) = default;
        };
        using Content = std::variant<std::string, ImageUrl>;
        std::vector<Content> content;

        friend bool operator==(const Message&, const Message&) = default;
    };

    std::vector<Message> messages;
    GPTParameters parameters;

    // One user message: the texts joined by a line feed (no item when that is empty), then each
    // image of the bundle as a data URL or its URL. Other inputs are not used.
    GPTRequest(const InputBundle& bundle, GPTParameters parameters);
    GPTRequest(std::vector<Message> messages, GPTParameters parameters)
        : messages(std::move(messages)), parameters(std::move(parameters)) {}

    friend bool operator==(const GPTRequest&, const GPTRequest&) = default;
};

constexpr auto enumCases(GPTRequest::Message::Role) {
    using Role = GPTRequest::Message::Role;
    return std::array{std::pair{Role::system, std::string_view("system")},
                      std::pair{Role::user, std::string_view("user")},
                      std::pair{Role::assistant, std::string_view("assistant")}};
}

// The chat body for `remoteModelId` from the bundle and the options' GPTParameters (none: all unset).
OpenAIGPTRequest makeGPTChatBody(const InputBundle& input, const GenerationOptions& options,
                                 const std::string& remoteModelId);

class GPT4o final : public CatalogueModel<GPT4o> {
public:
    GPT4o();

    struct OpenAI : BodyRepresentationBase<OpenAI> {
        using RequestBody = OpenAIGPTRequest;
        static std::string remoteModelId() { return "gpt-4o"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeGPTChatBody(input, options, remoteModelId());
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class GPT4oMini final : public CatalogueModel<GPT4oMini> {
public:
    GPT4oMini();

    struct OpenAI : BodyRepresentationBase<OpenAI> {
        using RequestBody = OpenAIGPTRequest;
        static std::string remoteModelId() { return "gpt-4o-mini"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeGPTChatBody(input, options, remoteModelId());
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
