#pragma once

// JSON records of Vertex AI and Cloud Storage that the adapter exchanges: the publisher model list,
// the long-running video operation with its status request and statuses, and the reply of a
// Cloud Storage media upload. Optional members read as absent when missing or null; members not
// named here are ignored.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/wire/gemini_content_messages.hpp"
#include "tolms/wire/gemini_records.hpp"

namespace tolms {

// Only the keys of a model's supported actions matter; whatever stands under a key reads as this
// empty record.
struct VertexSupportedAction {
    [[nodiscard]] static std::expected<VertexSupportedAction, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct VertexPublisherModel {
    // "publishers/google/models/<id>".
    std::string name;
    std::optional<std::string> openSourceCategory;
    std::optional<std::string> description;
    std::optional<std::string> versionId;
    std::optional<std::map<std::string, VertexSupportedAction>> supportedActions;

    // The display name is openSourceCategory when present, else the last segment of the name;
    // the supported methods are the action names.
    ModelInfo modelInfo() const;
};

constexpr auto jsonFields(std::type_identity<VertexPublisherModel>) {
    using tamsel::platform::field;
    return std::tuple{field("name", &VertexPublisherModel::name),
                      field("openSourceCategory", &VertexPublisherModel::openSourceCategory),
                      field("description", &VertexPublisherModel::description),
                      field("versionId", &VertexPublisherModel::versionId),
                      field("supportedActions", &VertexPublisherModel::supportedActions)};
}

struct VertexModelsResponse {
    std::optional<std::vector<VertexPublisherModel>> publisherModels;
};

constexpr auto jsonFields(std::type_identity<VertexModelsResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("publisherModels", &VertexModelsResponse::publisherModels)};
}

// ---- video operations ----

// The reply of ":predictLongRunning": the full operation name,
// "projects/<p>/locations/<l>/publishers/google/models/<model>/operations/<id>".
struct VertexOperationResponse {
    std::string name;
};

constexpr auto jsonFields(std::type_identity<VertexOperationResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("name", &VertexOperationResponse::name)};
}

// The body of ":fetchPredictOperation".
struct OperationRequest {
    std::string operationName;

    friend bool operator==(const OperationRequest&, const OperationRequest&) = default;
};

constexpr auto jsonFields(std::type_identity<OperationRequest>) {
    using tamsel::platform::field;
    return std::tuple{field("operationName", &OperationRequest::operationName)};
}

// A finished operation's error and a status's metadata (percent done, token usage) are the same
// objects as on the Gemini API.
using VertexError = GeminiError;
using VertexMetadata = GeminiMetadata;

// A generated video: a "gs://" reference, or the bytes in base64.
struct VertexVideo {
    std::optional<std::string> gcsUri;
    std::optional<std::string> bytesBase64Encoded;
};

constexpr auto jsonFields(std::type_identity<VertexVideo>) {
    using tamsel::platform::field;
    return std::tuple{field("gcsUri", &VertexVideo::gcsUri),
                      field("bytesBase64Encoded", &VertexVideo::bytesBase64Encoded)};
}

struct VertexVideoResponse {
    std::optional<std::vector<VertexVideo>> videos;
    std::optional<GeminiGenerateContentResponse::UsageMetadata> usageMetadata;
    // How many videos the service's safety filters held back, and why.
    std::optional<std::int64_t> raiMediaFilteredCount;
    std::optional<std::vector<std::string>> raiMediaFilteredReasons;
};

constexpr auto jsonFields(std::type_identity<VertexVideoResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("videos", &VertexVideoResponse::videos),
                      field("usageMetadata", &VertexVideoResponse::usageMetadata),
                      field("raiMediaFilteredCount", &VertexVideoResponse::raiMediaFilteredCount),
                      field("raiMediaFilteredReasons", &VertexVideoResponse::raiMediaFilteredReasons)};
}

// One status of a video operation, read as the Gemini API's are.
struct VertexOperationStatus : GoogleOperationStatus<VertexOperationStatus, VertexVideoResponse> {};

constexpr auto jsonFields(std::type_identity<VertexOperationStatus>) {
    return googleOperationFields<VertexOperationStatus>();
}

// ---- Cloud Storage ----

// The stored object, as the media upload answers it; the size comes as a JSON string.
struct GCSUploadResponse {
    std::string name;
    std::string bucket;
    std::optional<std::string> contentType;
    std::optional<std::string> size;
};

constexpr auto jsonFields(std::type_identity<GCSUploadResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("name", &GCSUploadResponse::name), field("bucket", &GCSUploadResponse::bucket),
                      field("contentType", &GCSUploadResponse::contentType), field("size", &GCSUploadResponse::size)};
}

}  // namespace tolms
