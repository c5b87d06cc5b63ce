#pragma once

// The bodies of the Gemini generate-content call, which the Gemini API and Vertex AI both take:
// the text models' request and answer, and the image models' request and answer. Every optional field is
// left out of the JSON when absent, never written as null.
//
// Inside a request part the keys are snake_case ("inline_data", "mime_type", "file_data",
// "file_uri"), everywhere else camelCase; the service reads both spellings, and the mix is the
// format these bodies have always been sent in.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base64_text.hpp"
#include "platform/json.hpp"
#include "platform/json_view.hpp"
#include "tolms/core/inline_media.hpp"
#include "tolms/core/media.hpp"

namespace tolms {

struct GeminiGenerateContentRequest {
    struct InlineData {
        std::string mimeType;
        InlineMedia data;  // the bytes in standard Base64

        friend bool operator==(const InlineData&, const InlineData&) = default;
    };
    struct FileData {
        std::string mimeType;
        std::string fileUri;

        friend bool operator==(const FileData&, const FileData&) = default;
    };
    // One of the three is set.
    struct Part {
        std::optional<std::string> text;
        std::optional<InlineData> inlineData;
        std::optional<FileData> fileData;

        friend bool operator==(const Part&, const Part&) = default;
    };
    struct Content {
        // Left out of the JSON when absent.
        std::optional<std::string> role;
        std::vector<Part> parts;

        friend bool operator==(const Content&, const Content&) = default;
    };
    struct ImageConfig {
        std::optional<std::string> aspectRatio;  // "16:9"
        std::optional<std::string> imageSize;    // "1K", "2K" or "4K"

        friend bool operator==(const ImageConfig&, const ImageConfig&) = default;
    };
    // A configuration with nothing set is written as {}.
    struct GenerationConfig {
        std::optional<double> temperature;
        std::optional<std::int64_t> maxOutputTokens;
        std::optional<double> topP;
        std::optional<std::int64_t> topK;
        std::optional<std::vector<std::string>> stopSequences;
        std::optional<std::int64_t> candidateCount;
        // {"IMAGE"} asks an image model for an image only.
        std::optional<std::vector<std::string>> responseModalities;
        std::optional<ImageConfig> imageConfig;

        friend bool operator==(const GenerationConfig&, const GenerationConfig&) = default;
    };
    // The service's own harm-category and threshold names.
    struct SafetySetting {
        std::string category;
        std::string threshold;

        friend bool operator==(const SafetySetting&, const SafetySetting&) = default;
    };

    std::vector<Content> contents;
    std::optional<GenerationConfig> generationConfig;
    std::optional<std::vector<SafetySetting>> safetySettings;

    friend bool operator==(const GeminiGenerateContentRequest&, const GeminiGenerateContentRequest&) = default;
};

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::InlineData& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::FileData& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::Part& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::Content& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::ImageConfig& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::GenerationConfig& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::SafetySetting& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest& value);

// The answer. Every key may be missing; keys not named here are ignored, and a part that holds
// anything but text reads as a part without text.
struct GeminiGenerateContentResponse {
    // The token counts of a Google answer; the image and video answers carry it too.
    struct UsageMetadata {
        std::optional<std::int64_t> promptTokenCount;
        std::optional<std::int64_t> candidatesTokenCount;
        std::optional<std::int64_t> totalTokenCount;

        [[nodiscard]] static std::expected<UsageMetadata, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        [[nodiscard]] static std::expected<UsageMetadata, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::IndexView& value);
        friend bool operator==(const UsageMetadata&, const UsageMetadata&) = default;
    };
    struct Part {
        std::optional<std::string> text;

        [[nodiscard]] static std::expected<Part, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        friend bool operator==(const Part&, const Part&) = default;
    };
    struct Content {
        std::optional<std::vector<Part>> parts;
        std::optional<std::string> role;

        [[nodiscard]] static std::expected<Content, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        friend bool operator==(const Content&, const Content&) = default;
    };
    struct Candidate {
        std::optional<Content> content;
        std::optional<std::string> finishReason;

        [[nodiscard]] static std::expected<Candidate, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    std::optional<std::vector<Candidate>> candidates;
    std::optional<UsageMetadata> usageMetadata;

    // The text of the first part of the first candidate; nothing when any step of that is missing.
    std::optional<std::string> firstText() const;

    [[nodiscard]] static std::expected<GeminiGenerateContentResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
    friend bool operator==(const GeminiGenerateContentResponse&, const GeminiGenerateContentResponse&) = default;
};

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse::UsageMetadata& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse::Part& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse::Content& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse::Candidate& value);
void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse& value);

// The image models' generate-content body. A content has no role.
struct GeminiImageRequest {
    struct Part {
        struct InlineData {
            std::string mimeType;
            InlineMedia data;  // the bytes in standard Base64

            friend bool operator==(const InlineData&, const InlineData&) = default;
        };
        struct FileData {
            std::string fileUri;
            // Vertex AI requires the type of a referenced file; absent when the URL does not tell it.
            std::optional<std::string> mimeType;

            friend bool operator==(const FileData&, const FileData&) = default;
        };

        std::optional<std::string> text;
        std::optional<InlineData> inlineData;
        std::optional<FileData> fileData;

        friend bool operator==(const Part&, const Part&) = default;
    };
    struct Content {
        std::vector<Part> parts;

        friend bool operator==(const Content&, const Content&) = default;
    };
    struct GenerationConfig {
        using ImageConfig = GeminiGenerateContentRequest::ImageConfig;

        std::vector<std::string> responseModalities;
        std::optional<ImageConfig> imageConfig;
        std::optional<std::int64_t> candidateCount;

        friend bool operator==(const GenerationConfig&, const GenerationConfig&) = default;
    };

    std::vector<Content> contents;
    GenerationConfig generationConfig;

    friend bool operator==(const GeminiImageRequest&, const GeminiImageRequest&) = default;
};

void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::Part::InlineData& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::Part::FileData& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::Part& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::Content& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::GenerationConfig& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageRequest& value);

// The image models' generate-content answer. Every member is optional except the two of an
// inline image; parts with neither text nor an image read as empty parts. The service writes
// camelCase ("inlineData", "mimeType"); the snake_case spellings of the request are read too, and
// win when both are present.
struct GeminiImageGenerateResponse {
    struct InlineData {
        std::string mimeType;
        tamsel::platform::Base64Text data;  // the bytes in standard Base64, a view of the answer read

        [[nodiscard]] static std::expected<InlineData, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        [[nodiscard]] static std::expected<InlineData, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::IndexView& value);
        friend bool operator==(const InlineData&, const InlineData&) = default;
    };
    struct Part {
        std::optional<std::string> text;
        std::optional<InlineData> inlineData;

        [[nodiscard]] static std::expected<Part, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        [[nodiscard]] static std::expected<Part, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::IndexView& value);
        friend bool operator==(const Part&, const Part&) = default;
    };
    struct Content {
        std::optional<std::vector<Part>> parts;

        [[nodiscard]] static std::expected<Content, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        [[nodiscard]] static std::expected<Content, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::IndexView& value);
        friend bool operator==(const Content&, const Content&) = default;
    };
    struct Candidate {
        std::optional<Content> content;
        // Why the candidate ended ("STOP", "IMAGE_SAFETY", …), and the service's words on it.
        std::optional<std::string> finishReason;
        std::optional<std::string> finishMessage;

        [[nodiscard]] static std::expected<Candidate, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        [[nodiscard]] static std::expected<Candidate, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::IndexView& value);
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    // Why the service answered the prompt with no candidates ("SAFETY", "OTHER", …).
    struct PromptFeedback {
        std::optional<std::string> blockReason;
        std::optional<std::string> blockReasonMessage;

        [[nodiscard]] static std::expected<PromptFeedback, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::JsonValue& value);
        [[nodiscard]] static std::expected<PromptFeedback, tamsel::platform::JsonError> fromJson(
            const tamsel::platform::IndexView& value);
        friend bool operator==(const PromptFeedback&, const PromptFeedback&) = default;
    };

    std::optional<std::vector<Candidate>> candidates;
    std::optional<GeminiGenerateContentResponse::UsageMetadata> usageMetadata;
    std::optional<PromptFeedback> promptFeedback;

    // Every inline image of every candidate, in order.
    std::vector<InlineData> inlineImages() const;

    [[nodiscard]] static std::expected<GeminiImageGenerateResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
    [[nodiscard]] static std::expected<GeminiImageGenerateResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::IndexView& value);
    friend bool operator==(const GeminiImageGenerateResponse&, const GeminiImageGenerateResponse&) = default;
};

void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::InlineData& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::Part& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::Content& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::Candidate& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::PromptFeedback& value);
void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse& value);

// An aspect ratio as the Google services name it: "16:9" from the stored numbers, except that the
// cinema ratio, stored reduced as 7:3, is "21:9", the only name the services know it by.
std::string googleAspectRatioText(const AspectRatio& ratio);

}  // namespace tolms
