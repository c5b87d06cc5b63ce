#include "tolms/wire/openai_records.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"
#include "tolms/wire/json_members.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

ModelInfo OpenAIModelData::modelInfo() const {
    ModelInfo info;
    info.name = id;
    info.displayName = id;
    if (ownedBy) {
        info.description = "Owned by: " + *ownedBy;
    }
    return info;
}

std::expected<OpenAIModelData, JsonError> OpenAIModelData::fromJson(const JsonValue& value) {
    OpenAIModelData record;
    return JsonFields(value)
        .required("id", record.id)
        .optional("object", record.object)
        .optional("created", record.created)
        .optional("owned_by", record.ownedBy)
        .result(std::move(record));
}

std::expected<OpenAIModelsResponse, JsonError> OpenAIModelsResponse::fromJson(const JsonValue& value) {
    OpenAIModelsResponse record;
    return JsonFields(value).required("data", record.data).result(std::move(record));
}

namespace {

// The image reply's records read alike from a document and from a flat index, where the image
// data stays a view of the reply.
template <class View>
using Fields = tamsel::platform::BasicJsonFields<View>;

template <class View>
std::expected<OpenAIUsage, JsonError> readUsage(const View& value) {
    OpenAIUsage record;
    return Fields<View>(value)
        .optional("prompt_tokens", record.promptTokens)
        .optional("completion_tokens", record.completionTokens)
        .optional("total_tokens", record.totalTokens)
        .optional("input_tokens", record.inputTokens)
        .optional("output_tokens", record.outputTokens)
        .result(record);
}

template <class View>
std::expected<OpenAIImageData, JsonError> readImageData(const View& value) {
    OpenAIImageData record;
    return Fields<View>(value)
        .optional("b64_json", record.b64Json)
        .optional("url", record.url)
        .result(std::move(record));
}

template <class View>
std::expected<OpenAIImageResponse, JsonError> readImageResponse(const View& value) {
    OpenAIImageResponse record;
    return Fields<View>(value).required("data", record.data).optional("usage", record.usage).result(std::move(record));
}

}  // namespace

std::expected<OpenAIUsage, JsonError> OpenAIUsage::fromJson(const JsonValue& value) {
    return readUsage(value);
}

std::expected<OpenAIUsage, JsonError> OpenAIUsage::fromJson(const tamsel::platform::IndexView& value) {
    return readUsage(value);
}

std::expected<OpenAIImageData, JsonError> OpenAIImageData::fromJson(const JsonValue& value) {
    return readImageData(value);
}

std::expected<OpenAIImageData, JsonError> OpenAIImageData::fromJson(const tamsel::platform::IndexView& value) {
    return readImageData(value);
}

std::expected<OpenAIImageResponse, JsonError> OpenAIImageResponse::fromJson(const JsonValue& value) {
    return readImageResponse(value);
}

std::expected<OpenAIImageResponse, JsonError> OpenAIImageResponse::fromJson(const tamsel::platform::IndexView& value) {
    return readImageResponse(value);
}

std::expected<OpenAIChatMessage, JsonError> OpenAIChatMessage::fromJson(const JsonValue& value) {
    OpenAIChatMessage record;
    return JsonFields(value)
        .optional("role", record.role)
        .optional("content", record.content)
        .result(std::move(record));
}

std::expected<OpenAIChatChoice, JsonError> OpenAIChatChoice::fromJson(const JsonValue& value) {
    OpenAIChatChoice record;
    return JsonFields(value)
        .required("message", record.message)
        .optional("finish_reason", record.finishReason)
        .result(std::move(record));
}

std::expected<OpenAIChatResponse, JsonError> OpenAIChatResponse::fromJson(const JsonValue& value) {
    OpenAIChatResponse record;
    return JsonFields(value)
        .optional("id", record.id)
        .required("choices", record.choices)
        .optional("usage", record.usage)
        .result(std::move(record));
}

std::expected<OpenAIVideoResponse, JsonError> OpenAIVideoResponse::fromJson(const JsonValue& value) {
    OpenAIVideoResponse record;
    return JsonFields(value).required("id", record.id).result(std::move(record));
}

std::expected<OpenAIVideoError, JsonError> OpenAIVideoError::fromJson(const JsonValue& value) {
    OpenAIVideoError record;
    return JsonFields(value)
        .optional("message", record.message)
        .optional("type", record.type)
        .optional("code", record.code)
        .result(std::move(record));
}

std::expected<OpenAIVideoStatus, JsonError> OpenAIVideoStatus::fromJson(const JsonValue& value) {
    OpenAIVideoStatus record;
    return JsonFields(value)
        .required("id", record.id)
        .optional("object", record.object)
        .optional("model", record.model)
        .required("status", record.status)
        .optional("progress", record.progressPercent)
        .optional("created_at", record.createdAt)
        .optional("expires_at", record.expiresAt)
        .optional("seconds", record.seconds)
        .optional("size", record.size)
        .optional("quality", record.quality)
        .optional("remixed_from_video_id", record.remixedFromVideoId)
        .optional("error", record.error)
        .optional("usage", record.usage)
        .result(std::move(record));
}

void to_json(nlohmann::ordered_json& json, const OpenAIUsage& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "prompt_tokens", value.promptTokens);
    putIfPresent(json, "completion_tokens", value.completionTokens);
    putIfPresent(json, "total_tokens", value.totalTokens);
    putIfPresent(json, "input_tokens", value.inputTokens);
    putIfPresent(json, "output_tokens", value.outputTokens);
}

void to_json(nlohmann::ordered_json& json, const OpenAIChatMessage& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "role", value.role);
    putIfPresent(json, "content", value.content);
}

void to_json(nlohmann::ordered_json& json, const OpenAIChatChoice& value) {
    json = nlohmann::ordered_json::object();
    json["message"] = value.message;
    putIfPresent(json, "finish_reason", value.finishReason);
}

void to_json(nlohmann::ordered_json& json, const OpenAIChatResponse& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "id", value.id);
    json["choices"] = value.choices;
    putIfPresent(json, "usage", value.usage);
}

void to_json(nlohmann::ordered_json& json, const OpenAIVideoError& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "message", value.message);
    putIfPresent(json, "type", value.type);
    putIfPresent(json, "code", value.code);
}

void to_json(nlohmann::ordered_json& json, const OpenAIVideoStatus& value) {
    json = nlohmann::ordered_json::object();
    json["id"] = value.id;
    putIfPresent(json, "object", value.object);
    putIfPresent(json, "model", value.model);
    json["status"] = value.status;
    putIfPresent(json, "progress", value.progressPercent);
    putIfPresent(json, "created_at", value.createdAt);
    putIfPresent(json, "expires_at", value.expiresAt);
    putIfPresent(json, "seconds", value.seconds);
    putIfPresent(json, "size", value.size);
    putIfPresent(json, "quality", value.quality);
    putIfPresent(json, "remixed_from_video_id", value.remixedFromVideoId);
    putIfPresent(json, "error", value.error);
}

}  // namespace tolms
