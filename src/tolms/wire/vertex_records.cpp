#include "tolms/wire/vertex_records.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

std::expected<VertexSupportedAction, JsonError> VertexSupportedAction::fromJson(const JsonValue&) {
    return VertexSupportedAction{};
}

ModelInfo VertexPublisherModel::modelInfo() const {
    ModelInfo info;
    info.name = name;
    if (openSourceCategory) {
        info.displayName = *openSourceCategory;
    } else {
        const std::size_t slash = name.rfind('/');
        info.displayName = slash == std::string::npos ? name : name.substr(slash + 1);
    }
    info.description = description;
    info.version = versionId;
    if (supportedActions) {
        for (const auto& [action, ignored] : *supportedActions) {
            info.supportedMethods.push_back(action);
        }
    }
    return info;
}

std::expected<VertexPublisherModel, JsonError> VertexPublisherModel::fromJson(const JsonValue& value) {
    VertexPublisherModel record;
    return JsonFields(value)
        .required("name", record.name)
        .optional("openSourceCategory", record.openSourceCategory)
        .optional("description", record.description)
        .optional("versionId", record.versionId)
        .optional("supportedActions", record.supportedActions)
        .result(std::move(record));
}

std::expected<VertexModelsResponse, JsonError> VertexModelsResponse::fromJson(const JsonValue& value) {
    VertexModelsResponse record;
    return JsonFields(value).optional("publisherModels", record.publisherModels).result(std::move(record));
}

// ---- video operations ----

std::expected<VertexOperationResponse, JsonError> VertexOperationResponse::fromJson(const JsonValue& value) {
    VertexOperationResponse record;
    return JsonFields(value).required("name", record.name).result(std::move(record));
}

void to_json(nlohmann::ordered_json& json, const OperationRequest& value) {
    json = nlohmann::ordered_json::object();
    json["operationName"] = value.operationName;
}

std::expected<VertexVideo, JsonError> VertexVideo::fromJson(const JsonValue& value) {
    VertexVideo record;
    return JsonFields(value)
        .optional("gcsUri", record.gcsUri)
        .optional("bytesBase64Encoded", record.bytesBase64Encoded)
        .result(std::move(record));
}

std::expected<VertexVideoResponse, JsonError> VertexVideoResponse::fromJson(const JsonValue& value) {
    VertexVideoResponse record;
    return JsonFields(value)
        .optional("videos", record.videos)
        .optional("usageMetadata", record.usageMetadata)
        .optional("raiMediaFilteredCount", record.raiMediaFilteredCount)
        .optional("raiMediaFilteredReasons", record.raiMediaFilteredReasons)
        .result(std::move(record));
}

// ---- Cloud Storage ----

std::expected<GCSUploadResponse, JsonError> GCSUploadResponse::fromJson(const JsonValue& value) {
    GCSUploadResponse record;
    return JsonFields(value)
        .required("name", record.name)
        .required("bucket", record.bucket)
        .optional("contentType", record.contentType)
        .optional("size", record.size)
        .result(std::move(record));
}

}  // namespace tolms
