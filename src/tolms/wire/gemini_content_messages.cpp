#include "tolms/wire/gemini_content_messages.hpp"

#include "tolms/wire/json_members.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::IndexView;
using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

// ---- request ----

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::InlineData& value) {
    json = nlohmann::ordered_json::object();
    json["mime_type"] = value.mimeType;
    json["data"] = value.data;
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::FileData& value) {
    json = nlohmann::ordered_json::object();
    json["mime_type"] = value.mimeType;
    json["file_uri"] = value.fileUri;
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::Part& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "text", value.text);
    putIfPresent(json, "inline_data", value.inlineData);
    putIfPresent(json, "file_data", value.fileData);
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::Content& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "role", value.role);
    json["parts"] = nlohmann::ordered_json::array();
    for (const auto& part : value.parts) {
        json["parts"].push_back(part);
    }
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::GenerationConfig& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "temperature", value.temperature);
    putIfPresent(json, "maxOutputTokens", value.maxOutputTokens);
    putIfPresent(json, "topP", value.topP);
    putIfPresent(json, "topK", value.topK);
    // An empty list is still a list: it is sent as [].
    putIfPresent(json, "stopSequences", value.stopSequences);
    putIfPresent(json, "candidateCount", value.candidateCount);
    putIfPresent(json, "responseModalities", value.responseModalities);
    putIfPresent(json, "imageConfig", value.imageConfig);
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::SafetySetting& value) {
    json = nlohmann::ordered_json::object();
    json["category"] = value.category;
    json["threshold"] = value.threshold;
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest& value) {
    json = nlohmann::ordered_json::object();
    json["contents"] = nlohmann::ordered_json::array();
    for (const auto& content : value.contents) {
        json["contents"].push_back(content);
    }
    putIfPresent(json, "generationConfig", value.generationConfig);
    putIfPresent(json, "safetySettings", value.safetySettings);
}

// ---- response ----

namespace {

template <class View>
using Fields = tamsel::platform::BasicJsonFields<View>;

template <class View>
std::expected<GeminiGenerateContentResponse::UsageMetadata, JsonError> readUsage(const View& value) {
    GeminiGenerateContentResponse::UsageMetadata record;
    return Fields<View>(value)
        .optional("promptTokenCount", record.promptTokenCount)
        .optional("candidatesTokenCount", record.candidatesTokenCount)
        .optional("totalTokenCount", record.totalTokenCount)
        .result(std::move(record));
}

}  // namespace

std::expected<GeminiGenerateContentResponse::UsageMetadata, JsonError>
GeminiGenerateContentResponse::UsageMetadata::fromJson(const JsonValue& value) {
    return readUsage(value);
}

std::expected<GeminiGenerateContentResponse::UsageMetadata, JsonError>
GeminiGenerateContentResponse::UsageMetadata::fromJson(const IndexView& value) {
    return readUsage(value);
}

std::expected<GeminiGenerateContentResponse::Part, JsonError> GeminiGenerateContentResponse::Part::fromJson(
    const JsonValue& value) {
    Part record;
    return JsonFields(value).optional("text", record.text).result(std::move(record));
}

std::expected<GeminiGenerateContentResponse::Content, JsonError> GeminiGenerateContentResponse::Content::fromJson(
    const JsonValue& value) {
    Content record;
    return JsonFields(value).optional("parts", record.parts).optional("role", record.role).result(std::move(record));
}

std::expected<GeminiGenerateContentResponse::Candidate, JsonError> GeminiGenerateContentResponse::Candidate::fromJson(
    const JsonValue& value) {
    Candidate record;
    return JsonFields(value)
        .optional("content", record.content)
        .optional("finishReason", record.finishReason)
        .result(std::move(record));
}

std::expected<GeminiGenerateContentResponse, JsonError> GeminiGenerateContentResponse::fromJson(
    const JsonValue& value) {
    GeminiGenerateContentResponse record;
    return JsonFields(value)
        .optional("candidates", record.candidates)
        .optional("usageMetadata", record.usageMetadata)
        .result(std::move(record));
}

std::optional<std::string> GeminiGenerateContentResponse::firstText() const {
    if (!candidates || candidates->empty()) {
        return std::nullopt;
    }
    const std::optional<Content>& content = candidates->front().content;
    if (!content || !content->parts || content->parts->empty()) {
        return std::nullopt;
    }
    return content->parts->front().text;
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse::UsageMetadata& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "promptTokenCount", value.promptTokenCount);
    putIfPresent(json, "candidatesTokenCount", value.candidatesTokenCount);
    putIfPresent(json, "totalTokenCount", value.totalTokenCount);
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse::Part& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "text", value.text);
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse::Content& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "parts", value.parts);
    putIfPresent(json, "role", value.role);
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse::Candidate& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "content", value.content);
    putIfPresent(json, "finishReason", value.finishReason);
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentResponse& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "candidates", value.candidates);
    putIfPresent(json, "usageMetadata", value.usageMetadata);
}

// ---- image request ----

void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::Part::InlineData& value) {
    json = nlohmann::ordered_json::object();
    json["mime_type"] = value.mimeType;
    json["data"] = value.data;
}

void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::Part::FileData& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "mime_type", value.mimeType);
    json["file_uri"] = value.fileUri;
}

void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::Part& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "text", value.text);
    putIfPresent(json, "inline_data", value.inlineData);
    putIfPresent(json, "file_data", value.fileData);
}

void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::Content& value) {
    json = nlohmann::ordered_json::object();
    json["parts"] = nlohmann::ordered_json::array();
    for (const auto& part : value.parts) {
        json["parts"].push_back(part);
    }
}

void to_json(nlohmann::ordered_json& json, const GeminiGenerateContentRequest::ImageConfig& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "aspectRatio", value.aspectRatio);
    putIfPresent(json, "imageSize", value.imageSize);
}

void to_json(nlohmann::ordered_json& json, const GeminiImageRequest::GenerationConfig& value) {
    json = nlohmann::ordered_json::object();
    json["responseModalities"] = nlohmann::ordered_json::array();
    for (const auto& modality : value.responseModalities) {
        json["responseModalities"].push_back(modality);
    }
    putIfPresent(json, "imageConfig", value.imageConfig);
    putIfPresent(json, "candidateCount", value.candidateCount);
}

void to_json(nlohmann::ordered_json& json, const GeminiImageRequest& value) {
    json = nlohmann::ordered_json::object();
    json["contents"] = nlohmann::ordered_json::array();
    for (const auto& content : value.contents) {
        json["contents"].push_back(content);
    }
    json["generationConfig"] = value.generationConfig;
}

// ---- image answer ----

namespace {

// The image answer's records read alike from a document and from a flat index, where the image
// data stays a view of the answer.
using Image = GeminiImageGenerateResponse;

template <class View>
std::expected<Image::InlineData, JsonError> readInlineData(const View& value) {
    Image::InlineData record;
    std::optional<std::string> snakeMimeType;
    Fields<View> read(value);
    read.optional("mime_type", snakeMimeType);
    if (snakeMimeType) {
        record.mimeType = std::move(*snakeMimeType);
    } else {
        read.required("mimeType", record.mimeType);
    }
    return read.required("data", record.data).result(std::move(record));
}

template <class View>
std::expected<Image::Part, JsonError> readPart(const View& value) {
    Image::Part record;
    Fields<View> read(value);
    read.optional("text", record.text).optional("inline_data", record.inlineData);
    if (!record.inlineData) {
        read.optional("inlineData", record.inlineData);
    }
    return read.result(std::move(record));
}

template <class View>
std::expected<Image::Content, JsonError> readContent(const View& value) {
    Image::Content record;
    return Fields<View>(value).optional("parts", record.parts).result(std::move(record));
}

template <class View>
std::expected<Image::Candidate, JsonError> readCandidate(const View& value) {
    Image::Candidate record;
    return Fields<View>(value)
        .optional("content", record.content)
        .optional("finishReason", record.finishReason)
        .optional("finishMessage", record.finishMessage)
        .result(std::move(record));
}

template <class View>
std::expected<Image::PromptFeedback, JsonError> readPromptFeedback(const View& value) {
    Image::PromptFeedback record;
    return Fields<View>(value)
        .optional("blockReason", record.blockReason)
        .optional("blockReasonMessage", record.blockReasonMessage)
        .result(std::move(record));
}

template <class View>
std::expected<Image, JsonError> readImageAnswer(const View& value) {
    Image record;
    return Fields<View>(value)
        .optional("candidates", record.candidates)
        .optional("usageMetadata", record.usageMetadata)
        .optional("promptFeedback", record.promptFeedback)
        .result(std::move(record));
}

}  // namespace

std::expected<Image::InlineData, JsonError> Image::InlineData::fromJson(const JsonValue& value) {
    return readInlineData(value);
}

std::expected<Image::InlineData, JsonError> Image::InlineData::fromJson(const IndexView& value) {
    return readInlineData(value);
}

std::expected<Image::Part, JsonError> Image::Part::fromJson(const JsonValue& value) {
    return readPart(value);
}

std::expected<Image::Part, JsonError> Image::Part::fromJson(const IndexView& value) {
    return readPart(value);
}

std::expected<Image::Content, JsonError> Image::Content::fromJson(const JsonValue& value) {
    return readContent(value);
}

std::expected<Image::Content, JsonError> Image::Content::fromJson(const IndexView& value) {
    return readContent(value);
}

std::expected<Image::Candidate, JsonError> Image::Candidate::fromJson(const JsonValue& value) {
    return readCandidate(value);
}

std::expected<Image::Candidate, JsonError> Image::Candidate::fromJson(const IndexView& value) {
    return readCandidate(value);
}

std::expected<Image::PromptFeedback, JsonError> Image::PromptFeedback::fromJson(const JsonValue& value) {
    return readPromptFeedback(value);
}

std::expected<Image::PromptFeedback, JsonError> Image::PromptFeedback::fromJson(const IndexView& value) {
    return readPromptFeedback(value);
}

std::expected<Image, JsonError> Image::fromJson(const JsonValue& value) {
    return readImageAnswer(value);
}

std::expected<Image, JsonError> Image::fromJson(const IndexView& value) {
    return readImageAnswer(value);
}

std::vector<GeminiImageGenerateResponse::InlineData> GeminiImageGenerateResponse::inlineImages() const {
    std::vector<InlineData> images;
    for (const Candidate& candidate : candidates.value_or(std::vector<Candidate>{})) {
        if (!candidate.content || !candidate.content->parts) {
            continue;
        }
        for (const Part& part : *candidate.content->parts) {
            if (part.inlineData) {
                images.push_back(*part.inlineData);
            }
        }
    }
    return images;
}

void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::InlineData& value) {
    json = nlohmann::ordered_json::object();
    json["mimeType"] = value.mimeType;
    json["data"] = std::string(value.data.text());
}

void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::Part& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "text", value.text);
    putIfPresent(json, "inlineData", value.inlineData);
}

void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::Content& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "parts", value.parts);
}

void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::Candidate& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "content", value.content);
    putIfPresent(json, "finishReason", value.finishReason);
    putIfPresent(json, "finishMessage", value.finishMessage);
}

void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse::PromptFeedback& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "blockReason", value.blockReason);
    putIfPresent(json, "blockReasonMessage", value.blockReasonMessage);
}

void to_json(nlohmann::ordered_json& json, const GeminiImageGenerateResponse& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "candidates", value.candidates);
    putIfPresent(json, "usageMetadata", value.usageMetadata);
    putIfPresent(json, "promptFeedback", value.promptFeedback);
}

std::string googleAspectRatioText(const AspectRatio& ratio) {
    if (ratio == AspectRatio::ratio21x9()) {
        return "21:9";
    }
    return ratio.description();
}

}  // namespace tolms
