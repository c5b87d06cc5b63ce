#pragma once

// The bodies the OpenAI models build: the chat completion, the image generation and the video
// job. Keys are written in the order below; an optional field is left out when absent, never
// written as null, while 0 and false are written.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"

namespace tolms {

// POST chat/completions.
struct OpenAIGPTRequest {
    struct ImageUrl {
        std::string url;  // a data URL or a plain URL
        friend bool operator==(const ImageUrl&, const ImageUrl&) = default;
        [[nodiscard]] static std::expected<ImageUrl, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
    };

    struct ContentPart {
        std::string type;  // "text" or "image_url"
        std::optional<std::string> text;
        std::optional<ImageUrl> imageUrl;
        friend bool operator==(const ContentPart&, const ContentPart&) = default;
        [[nodiscard]] static std::expected<ContentPart, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
    };

    // A message's content: one text, written as a JSON string, or parts, written as an array.
    struct Content {
        std::variant<std::string, std::vector<ContentPart>> value;

        static Content text(std::string text) { return {std::move(text)}; }
        static Content parts(std::vector<ContentPart> parts) { return {std::move(parts)}; }
        friend bool operator==(const Content&, const Content&) = default;
        // A JSON string is text; anything else is read as parts, and only that failure is told.
        [[nodiscard]] static std::expected<Content, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
    };

    struct Message {
        std::string role;
        Content content;
        friend bool operator==(const Message&, const Message&) = default;
        [[nodiscard]] static std::expected<Message, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
    };

    struct ResponseFormat {
        std::string type;  // "text" or "json_object"
        friend bool operator==(const ResponseFormat&, const ResponseFormat&) = default;
        [[nodiscard]] static std::expected<ResponseFormat, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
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

    [[nodiscard]] static std::expected<OpenAIGPTRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::ImageUrl& value);
void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::ContentPart& value);
void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::Content& value);
void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::Message& value);
void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::ResponseFormat& value);
void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest& value);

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

void to_json(nlohmann::ordered_json& json, const OpenAIImageGenerationRequest& value);

// POST videos. `seconds` is a whole number written as a JSON string; `size` is "1280x720".
struct OpenAISoraRequest {
    std::string model;
    std::string prompt;
    std::optional<std::string> inputReference;
    std::optional<std::string> size;
    std::optional<std::string> seconds;

    friend bool operator==(const OpenAISoraRequest&, const OpenAISoraRequest&) = default;

    [[nodiscard]] static std::expected<OpenAISoraRequest, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

void to_json(nlohmann::ordered_json& json, const OpenAISoraRequest& value);

}  // namespace tolms
