#include "tolms/wire/gemini_records.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::optional<ModelInfo> GeminiModelInfo::modelInfo() const {
    if (!displayName) {
        return std::nullopt;
    }
    return ModelInfo{
        .name = name,
        .displayName = *displayName,
        .description = description,
        .version = version,
        .inputTokenLimit = inputTokenLimit,
        .outputTokenLimit = outputTokenLimit,
        .supportedMethods = supportedGenerationMethods.value_or(std::vector<std::string>{}),
    };
}

std::expected<GeminiModelInfo, JsonError> GeminiModelInfo::fromJson(const JsonValue& value) {
    GeminiModelInfo record;
    return JsonFields(value)
        .required("name", record.name)
        .optional("displayName", record.displayName)
        .optional("description", record.description)
        .optional("version", record.version)
        .optional("inputTokenLimit", record.inputTokenLimit)
        .optional("outputTokenLimit", record.outputTokenLimit)
        .optional("supportedGenerationMethods", record.supportedGenerationMethods)
        .result(std::move(record));
}

std::expected<GeminiModelsResponse, JsonError> GeminiModelsResponse::fromJson(const JsonValue& value) {
    GeminiModelsResponse record;
    return JsonFields(value)
        .optional("models", record.models)
        .optional("nextPageToken", record.nextPageToken)
        .result(std::move(record));
}

// ---- video operations ----

std::expected<GeminiOperationResponse, JsonError> GeminiOperationResponse::fromJson(const JsonValue& value) {
    GeminiOperationResponse record;
    return JsonFields(value).required("name", record.name).result(std::move(record));
}

std::expected<GeminiError, JsonError> GeminiError::fromJson(const JsonValue& value) {
    GeminiError record;
    return JsonFields(value)
        .optional("code", record.code)
        .optional("message", record.message)
        .optional("status", record.status)
        .result(std::move(record));
}

std::expected<GeminiMetadata, JsonError> GeminiMetadata::fromJson(const JsonValue& value) {
    GeminiMetadata record;
    return JsonFields(value)
        .optional("progress", record.progress)
        .optional("usageMetadata", record.usageMetadata)
        .result(std::move(record));
}

std::expected<GeminiVideo, JsonError> GeminiVideo::fromJson(const JsonValue& value) {
    GeminiVideo record;
    return JsonFields(value)
        .optional("uri", record.uri)
        .optional("videoBytes", record.videoBytes)
        .optional("bytesBase64Encoded", record.bytesBase64Encoded)
        .optional("mimeType", record.mimeType)
        .result(std::move(record));
}

std::expected<GeminiGeneratedSample, JsonError> GeminiGeneratedSample::fromJson(const JsonValue& value) {
    GeminiGeneratedSample record;
    return JsonFields(value).optional("video", record.video).result(std::move(record));
}

std::expected<GeminiGenerateVideoResponse, JsonError> GeminiGenerateVideoResponse::fromJson(const JsonValue& value) {
    GeminiGenerateVideoResponse record;
    return JsonFields(value)
        .optional("generatedSamples", record.generatedSamples)
        .optional("raiMediaFilteredCount", record.raiMediaFilteredCount)
        .optional("raiMediaFilteredReasons", record.raiMediaFilteredReasons)
        .result(std::move(record));
}

std::expected<GeminiVideoResponse, JsonError> GeminiVideoResponse::fromJson(const JsonValue& value) {
    GeminiVideoResponse record;
    return JsonFields(value)
        .optional("generateVideoResponse", record.generateVideoResponse)
        .optional("videos", record.videos)
        .optional("usageMetadata", record.usageMetadata)
        .result(std::move(record));
}

// ---- the file store ----

void to_json(nlohmann::ordered_json& json, const GeminiFileInfo& value) {
    json = nlohmann::ordered_json::object();
    json["display_name"] = value.displayName;
}

void to_json(nlohmann::ordered_json& json, const GeminiFileMetadata& value) {
    json = nlohmann::ordered_json::object();
    json["file"] = value.file;
}

std::expected<GeminiUploadedFile, JsonError> GeminiUploadedFile::fromJson(const JsonValue& value) {
    GeminiUploadedFile record;
    return JsonFields(value)
        .required("name", record.name)
        .optional("uri", record.uri)
        .optional("mimeType", record.mimeType)
        .optional("sizeBytes", record.sizeBytes)
        .optional("state", record.state)
        .result(std::move(record));
}

std::expected<GeminiUploadResponse, JsonError> GeminiUploadResponse::fromJson(const JsonValue& value) {
    GeminiUploadResponse record;
    return JsonFields(value).required("file", record.file).result(std::move(record));
}

}  // namespace tolms
