#pragma once

// The bodies the OpenAI models build: the chat completion, the image generation and the video
// job. Keys are written in the order below; an optional field is left out when absent, never
// written as null, while 0 and false are written.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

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
};

void to_json(nlohmann::ordered_json& json, const OpenAISoraRequest& value);

}  // namespace tolms
