#pragma once

// The bodies the OpenAI models build: the chat completion, the image generation and the video
// job. Keys are written in the order below; an optional field is left out when absent, never
// written as null, while 0 and false are written.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"

namespace tolms {

// POST chat/completions.
struct OpenAIGPTRequest {
    struct ImageUrl {
        std::string url;  // a data URL or a plain URL
        friend bool operator==(const ImageUrl&, const ImageUrl&) = default;
    };

    struct ContentPart {
        std::string type;  // "text" or "image_url"
        std::optional<std::string> text;
        std::optional<ImageUrl> imageUrl;
        friend bool operator==(const ContentPart&, const ContentPart&) = default;
    };

    // A message's content: one text, written as a JSON string, or parts, written as an array.
    struct Content {
        std::variant<std::string, std::vector<ContentPart>> value;

        static Content text(std::string text) { return {std::move(text)}; }
        static Content parts(std::vector<ContentPart> parts) { return {std::move(parts)}; }
        friend bool operator==(const Content&, const Content&) = default;
        friend const auto& jsonForm(const Content& content) { return content.value; }
        // A JSON string is text; anything else is read as parts, and only that failure is told.
        [[nodiscard]] static std::expected<Content, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
    };

    struct Message {
        std::string role;
        Content content;
        friend bool operator==(const Message&, const Message&) = default;
    };

    struct ResponseFormat {
        std::string type;  // "text" or "json_object"
        friend bool operator==(const ResponseFormat&, const ResponseFormat&) = default;
    };

    std::string model;
    std::vector<Message> messages;
    std::optional<double> temperature;
    std::optional<std::int64_t> maxTokens;
    std::optional<double> topP;
    std::optional<double> frequencyPenalty;
    std::optional<double> presencePenalty;
    std::optional<std::vector<std::string>> stop;
    std::optional<ResponseFormat> responseFormat;

    friend bool operator==(const OpenAIGPTRequest&, const OpenAIGPTRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<OpenAIGPTRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("model", &OpenAIGPTRequest::model),
                      field("messages", &OpenAIGPTRequest::messages),
                      field("temperature", &OpenAIGPTRequest::temperature),
                      field("max_tokens", &OpenAIGPTRequest::maxTokens),
                      field("top_p", &OpenAIGPTRequest::topP),
                      field("frequency_penalty", &OpenAIGPTRequest::frequencyPenalty),
                      field("presence_penalty", &OpenAIGPTRequest::presencePenalty),
                      field("stop", &OpenAIGPTRequest::stop),
                      field("response_format", &OpenAIGPTRequest::responseFormat)};
}

constexpr auto jsonFields(std::type_identity<OpenAIGPTRequest::ImageUrl>) {
    using tamsel::platform::field;
    return std::tuple{field("url", &OpenAIGPTRequest::ImageUrl::url)};
}

constexpr auto jsonFields(std::type_identity<OpenAIGPTRequest::ContentPart>) {
    using tamsel::platform::field;
    return std::tuple{field("type", &OpenAIGPTRequest::ContentPart::type),
                      field("text", &OpenAIGPTRequest::ContentPart::text),
                      field("image_url", &OpenAIGPTRequest::ContentPart::imageUrl)};
}

constexpr auto jsonFields(std::type_identity<OpenAIGPTRequest::Message>) {
    using tamsel::platform::field;
    return std::tuple{field("role", &OpenAIGPTRequest::Message::role),
                      field("content", &OpenAIGPTRequest::Message::content)};
}

constexpr auto jsonFields(std::type_identity<OpenAIGPTRequest::ResponseFormat>) {
    using tamsel::platform::field;
    return std::tuple{field("type", &OpenAIGPTRequest::ResponseFormat::type)};
}

// POST images/generations. Input images never travel in this body: an edit is its own request.
struct OpenAIImageGenerationRequest {
    std::string model;
    std::string prompt;
    std::int64_t n = 1;
    std::optional<std::string> size;
    std::optional<std::string> quality;
    std::optional<std::string> outputFormat;
    std::optional<std::int64_t> outputCompression;
    std::optional<std::string> moderation;
    std::optional<std::string> background;  // "auto", "transparent", "opaque"
    std::optional<std::string> style;       // "vivid", "natural"
    std::optional<std::string> user;

    friend bool operator==(const OpenAIImageGenerationRequest&, const OpenAIImageGenerationRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<OpenAIImageGenerationRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("model", &OpenAIImageGenerationRequest::model),
                      field("prompt", &OpenAIImageGenerationRequest::prompt),
                      field("n", &OpenAIImageGenerationRequest::n),
                      field("size", &OpenAIImageGenerationRequest::size),
                      field("quality", &OpenAIImageGenerationRequest::quality),
                      field("output_format", &OpenAIImageGenerationRequest::outputFormat),
                      field("output_compression", &OpenAIImageGenerationRequest::outputCompression),
                      field("moderation", &OpenAIImageGenerationRequest::moderation),
                      field("background", &OpenAIImageGenerationRequest::background),
                      field("style", &OpenAIImageGenerationRequest::style),
                      field("user", &OpenAIImageGenerationRequest::user)};
}

// POST videos. `seconds` is a whole number written as a JSON string; `size` is "1280x720".
struct OpenAISoraRequest {
    std::string model;
    std::string prompt;
    std::optional<std::string> inputReference;
    std::optional<std::string> size;
    std::optional<std::string> seconds;

    friend bool operator==(const OpenAISoraRequest&, const OpenAISoraRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<OpenAISoraRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("model", &OpenAISoraRequest::model), field("prompt", &OpenAISoraRequest::prompt),
                      field("input_reference", &OpenAISoraRequest::inputReference),
                      field("size", &OpenAISoraRequest::size), field("seconds", &OpenAISoraRequest::seconds)};
}

}  // namespace tolms
