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
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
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

    [[nodiscard]] static std::expected<VertexPublisherModel, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct VertexModelsResponse {
    std::optional<std::vector<VertexPublisherModel>> publisherModels;

    [[nodiscard]] static std::expected<VertexModelsResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// ---- video operations ----

// The reply of ":predictLongRunning": the full operation name,
// "projects/<p>/locations/<l>/publishers/google/models/<model>/operations/<id>".
struct VertexOperationResponse {
    std::string name;

    [[nodiscard]] static std::expected<VertexOperationResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The body of ":fetchPredictOperation".
struct OperationRequest {
    std::string operationName;

    friend bool operator==(const OperationRequest&, const OperationRequest&) = default;
};
void to_json(nlohmann::ordered_json& json, const OperationRequest& value);

// A finished operation's error and a status's metadata (percent done, token usage) are the same
// objects as on the Gemini API.
using VertexError = GeminiError;
using VertexMetadata = GeminiMetadata;

// A generated video: a "gs://" reference, or the bytes in base64.
struct VertexVideo {
    std::optional<std::string> gcsUri;
    std::optional<std::string> bytesBase64Encoded;

    [[nodiscard]] static std::expected<VertexVideo, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct VertexVideoResponse {
    std::optional<std::vector<VertexVideo>> videos;
    std::optional<GeminiGenerateContentResponse::UsageMetadata> usageMetadata;
    // How many videos the service's safety filters held back, and why.
    std::optional<std::int64_t> raiMediaFilteredCount;
    std::optional<std::vector<std::string>> raiMediaFilteredReasons;

    [[nodiscard]] static std::expected<VertexVideoResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// One status of a video operation, read as the Gemini API's are.
struct VertexOperationStatus : GoogleOperationStatus<VertexOperationStatus, VertexVideoResponse> {};

// ---- Cloud Storage ----

// The stored object, as the media upload answers it; the size comes as a JSON string.
struct GCSUploadResponse {
    std::string name;
    std::string bucket;
    std::optional<std::string> contentType;
    std::optional<std::string> size;

    [[nodiscard]] static std::expected<GCSUploadResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

}  // namespace tolms
