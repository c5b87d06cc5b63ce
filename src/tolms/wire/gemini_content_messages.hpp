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
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base64_text.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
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

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("contents", &GeminiGenerateContentRequest::contents),
                      field("generationConfig", &GeminiGenerateContentRequest::generationConfig),
                      field("safetySettings", &GeminiGenerateContentRequest::safetySettings)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentRequest::InlineData>) {
    using tamsel::platform::field;
    return std::tuple{field("mime_type", &GeminiGenerateContentRequest::InlineData::mimeType),
                      field("data", &GeminiGenerateContentRequest::InlineData::data)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentRequest::FileData>) {
    using tamsel::platform::field;
    return std::tuple{field("mime_type", &GeminiGenerateContentRequest::FileData::mimeType),
                      field("file_uri", &GeminiGenerateContentRequest::FileData::fileUri)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentRequest::Part>) {
    using tamsel::platform::field;
    return std::tuple{field("text", &GeminiGenerateContentRequest::Part::text),
                      field("inline_data", &GeminiGenerateContentRequest::Part::inlineData),
                      field("file_data", &GeminiGenerateContentRequest::Part::fileData)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentRequest::Content>) {
    using tamsel::platform::field;
    return std::tuple{field("role", &GeminiGenerateContentRequest::Content::role),
                      field("parts", &GeminiGenerateContentRequest::Content::parts)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentRequest::ImageConfig>) {
    using tamsel::platform::field;
    return std::tuple{field("aspectRatio", &GeminiGenerateContentRequest::ImageConfig::aspectRatio),
                      field("imageSize", &GeminiGenerateContentRequest::ImageConfig::imageSize)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentRequest::GenerationConfig>) {
    using tamsel::platform::field;
    return std::tuple{field("temperature", &GeminiGenerateContentRequest::GenerationConfig::temperature),
                      field("maxOutputTokens", &GeminiGenerateContentRequest::GenerationConfig::maxOutputTokens),
                      field("topP", &GeminiGenerateContentRequest::GenerationConfig::topP),
                      field("topK", &GeminiGenerateContentRequest::GenerationConfig::topK),
                      field("stopSequences", &GeminiGenerateContentRequest::GenerationConfig::stopSequences),
                      field("candidateCount", &GeminiGenerateContentRequest::GenerationConfig::candidateCount),
                      field("responseModalities", &GeminiGenerateContentRequest::GenerationConfig::responseModalities),
                      field("imageConfig", &GeminiGenerateContentRequest::GenerationConfig::imageConfig)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentRequest::SafetySetting>) {
    using tamsel::platform::field;
    return std::tuple{field("category", &GeminiGenerateContentRequest::SafetySetting::category),
                      field("threshold", &GeminiGenerateContentRequest::SafetySetting::threshold)};
}

// The answer. Every key may be missing; keys not named here are ignored, and a part that holds
// anything but text reads as a part without text.
struct GeminiGenerateContentResponse {
    // The token counts of a Google answer; the image and video answers carry it too.
    struct UsageMetadata {
        std::optional<std::int64_t> promptTokenCount;
        std::optional<std::int64_t> candidatesTokenCount;
        std::optional<std::int64_t> totalTokenCount;
        friend bool operator==(const UsageMetadata&, const UsageMetadata&) = default;
    };
    struct Part {
        std::optional<std::string> text;
        friend bool operator==(const Part&, const Part&) = default;
    };
    struct Content {
        std::optional<std::vector<Part>> parts;
        std::optional<std::string> role;
        friend bool operator==(const Content&, const Content&) = default;
    };
    struct Candidate {
        std::optional<Content> content;
        std::optional<std::string> finishReason;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    std::optional<std::vector<Candidate>> candidates;
    std::optional<UsageMetadata> usageMetadata;

    // The text of the first part of the first candidate; nothing when any step of that is missing.
    std::optional<std::string> firstText() const;
    friend bool operator==(const GeminiGenerateContentResponse&, const GeminiGenerateContentResponse&) = default;
};

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("candidates", &GeminiGenerateContentResponse::candidates),
                      field("usageMetadata", &GeminiGenerateContentResponse::usageMetadata)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentResponse::UsageMetadata>) {
    using tamsel::platform::field;
    return std::tuple{
        field("promptTokenCount", &GeminiGenerateContentResponse::UsageMetadata::promptTokenCount),
        field("candidatesTokenCount", &GeminiGenerateContentResponse::UsageMetadata::candidatesTokenCount),
        field("totalTokenCount", &GeminiGenerateContentResponse::UsageMetadata::totalTokenCount)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentResponse::Part>) {
    using tamsel::platform::field;
    return std::tuple{field("text", &GeminiGenerateContentResponse::Part::text)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentResponse::Content>) {
    using tamsel::platform::field;
    return std::tuple{field("parts", &GeminiGenerateContentResponse::Content::parts),
                      field("role", &GeminiGenerateContentResponse::Content::role)};
}

constexpr auto jsonFields(std::type_identity<GeminiGenerateContentResponse::Candidate>) {
    using tamsel::platform::field;
    return std::tuple{field("content", &GeminiGenerateContentResponse::Candidate::content),
                      field("finishReason", &GeminiGenerateContentResponse::Candidate::finishReason)};
}

// The image models' generate-content body. A content has no role.
struct GeminiImageRequest {
    struct Part {
        using InlineData = GeminiGenerateContentRequest::InlineData;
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

constexpr auto jsonFields(std::type_identity<GeminiImageRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("contents", &GeminiImageRequest::contents),
                      field("generationConfig", &GeminiImageRequest::generationConfig)};
}

constexpr auto jsonFields(std::type_identity<GeminiImageRequest::Part>) {
    using tamsel::platform::field;
    return std::tuple{field("text", &GeminiImageRequest::Part::text),
                      field("inline_data", &GeminiImageRequest::Part::inlineData),
                      field("file_data", &GeminiImageRequest::Part::fileData)};
}

constexpr auto jsonFields(std::type_identity<GeminiImageRequest::Part::FileData>) {
    using tamsel::platform::field;
    return std::tuple{field("mime_type", &GeminiImageRequest::Part::FileData::mimeType),
                      field("file_uri", &GeminiImageRequest::Part::FileData::fileUri)};
}

constexpr auto jsonFields(std::type_identity<GeminiImageRequest::Content>) {
    using tamsel::platform::field;
    return std::tuple{field("parts", &GeminiImageRequest::Content::parts)};
}

constexpr auto jsonFields(std::type_identity<GeminiImageRequest::GenerationConfig>) {
    using tamsel::platform::field;
    return std::tuple{field("responseModalities", &GeminiImageRequest::GenerationConfig::responseModalities),
                      field("imageConfig", &GeminiImageRequest::GenerationConfig::imageConfig),
                      field("candidateCount", &GeminiImageRequest::GenerationConfig::candidateCount)};
}

// The image models' generate-content answer. Every member is optional except the two of an
// inline image; parts with neither text nor an image read as empty parts. The service writes
// camelCase ("inlineData", "mimeType"); the snake_case spellings of the request are read too, and
// win when both are present.
struct GeminiImageGenerateResponse {
    struct InlineData {
        std::string mimeType;
        tamsel::platform::Base64Text data;  // the bytes in standard Base64, a view of the answer read

        friend bool operator==(const InlineData&, const InlineData&) = default;
    };
    struct Part {
        std::optional<std::string> text;
        std::optional<InlineData> inlineData;

        friend bool operator==(const Part&, const Part&) = default;
    };
    struct Content {
        std::optional<std::vector<Part>> parts;
        friend bool operator==(const Content&, const Content&) = default;
    };
    struct Candidate {
        std::optional<Content> content;
        // Why the candidate ended ("STOP", "IMAGE_SAFETY", …), and the service's words on it.
        std::optional<std::string> finishReason;
        std::optional<std::string> finishMessage;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    // Why the service answered the prompt with no candidates ("SAFETY", "OTHER", …).
    struct PromptFeedback {
        std::optional<std::string> blockReason;
        std::optional<std::string> blockReasonMessage;
        friend bool operator==(const PromptFeedback&, const PromptFeedback&) = default;
    };

    std::optional<std::vector<Candidate>> candidates;
    std::optional<GeminiGenerateContentResponse::UsageMetadata> usageMetadata;
    std::optional<PromptFeedback> promptFeedback;

    // Every inline image of every candidate, in order.
    std::vector<InlineData> inlineImages() const;
    friend bool operator==(const GeminiImageGenerateResponse&, const GeminiImageGenerateResponse&) = default;

    // Read from the reply's flat index, so that the image data stays a view of the reply.
    static constexpr bool kReadsFromIndex = true;
};

constexpr auto jsonFields(std::type_identity<GeminiImageGenerateResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("candidates", &GeminiImageGenerateResponse::candidates),
                      field("usageMetadata", &GeminiImageGenerateResponse::usageMetadata),
                      field("promptFeedback", &GeminiImageGenerateResponse::promptFeedback)};
}

constexpr auto jsonFields(std::type_identity<GeminiImageGenerateResponse::Content>) {
    using tamsel::platform::field;
    return std::tuple{field("parts", &GeminiImageGenerateResponse::Content::parts)};
}

constexpr auto jsonFields(std::type_identity<GeminiImageGenerateResponse::Candidate>) {
    using tamsel::platform::field;
    return std::tuple{field("content", &GeminiImageGenerateResponse::Candidate::content),
                      field("finishReason", &GeminiImageGenerateResponse::Candidate::finishReason),
                      field("finishMessage", &GeminiImageGenerateResponse::Candidate::finishMessage)};
}

constexpr auto jsonFields(std::type_identity<GeminiImageGenerateResponse::PromptFeedback>) {
    using tamsel::platform::field;
    return std::tuple{field("blockReason", &GeminiImageGenerateResponse::PromptFeedback::blockReason),
                      field("blockReasonMessage", &GeminiImageGenerateResponse::PromptFeedback::blockReasonMessage)};
}

constexpr auto jsonFields(std::type_identity<GeminiImageGenerateResponse::InlineData>) {
    using Record = GeminiImageGenerateResponse::InlineData;
    using tamsel::platform::field;
    return std::tuple{field("mimeType", &Record::mimeType).readsFirst("mime_type"),
                      field("data", &Record::data).writeWith([](const tamsel::platform::Base64Text& data) {
                          return nlohmann::ordered_json(std::string(data.text()));
                      })};
}

constexpr auto jsonFields(std::type_identity<GeminiImageGenerateResponse::Part>) {
    using Record = GeminiImageGenerateResponse::Part;
    using tamsel::platform::field;
    return std::tuple{field("text", &Record::text), field("inlineData", &Record::inlineData).readsFirst("inline_data")};
}

// An aspect ratio as the Google services name it: "16:9" from the stored numbers, except that the
// cinema ratio, stored reduced as 7:3, is "21:9", the only name the services know it by.
std::string googleAspectRatioText(const AspectRatio& ratio);

}  // namespace tolms
