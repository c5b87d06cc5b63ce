#pragma once

// JSON records of the Gemini API that the adapter reads: the model list, the long-running video
// operation and its status, and the file store's upload records. Optional members read as absent
// when missing or null; members not named here are ignored.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "tolms/core/json_fields.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/wire/gemini_content_messages.hpp"

namespace tolms {

struct GeminiModelInfo {
    // As the service sends it, usually with a "models/" prefix.
    std::string name;
    std::optional<std::string> displayName;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::optional<std::int64_t> inputTokenLimit;
    std::optional<std::int64_t> outputTokenLimit;
    std::optional<std::vector<std::string>> supportedGenerationMethods;

    // Nothing for an entry without a display name; the name is kept as sent.
    std::optional<ModelInfo> modelInfo() const;

    [[nodiscard]] static std::expected<GeminiModelInfo, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct GeminiModelsResponse {
    std::optional<std::vector<GeminiModelInfo>> models;
    // Present while further pages follow; asked for with the query item "pageToken".
    std::optional<std::string> nextPageToken;

    [[nodiscard]] static std::expected<GeminiModelsResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// ---- video operations ----

// The reply of ":predictLongRunning": the operation's resource name, which the status requests
// fetch.
struct GeminiOperationResponse {
    std::string name;

    [[nodiscard]] static std::expected<GeminiOperationResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The error of a finished operation.
struct GeminiError {
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    std::optional<std::string> status;

    [[nodiscard]] static std::expected<GeminiError, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct GeminiMetadata {
    // Percent, 0 to 100.
    std::optional<double> progress;
    std::optional<GeminiGenerateContentResponse::UsageMetadata> usageMetadata;

    [[nodiscard]] static std::expected<GeminiMetadata, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// A video as a URI to fetch it from, or as base64 bytes (under either key).
struct GeminiVideo {
    std::optional<std::string> uri;
    std::optional<std::string> videoBytes;
    std::optional<std::string> bytesBase64Encoded;
    std::optional<std::string> mimeType;

    [[nodiscard]] static std::expected<GeminiVideo, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct GeminiGeneratedSample {
    std::optional<GeminiVideo> video;

    [[nodiscard]] static std::expected<GeminiGeneratedSample, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct GeminiGenerateVideoResponse {
    std::optional<std::vector<GeminiGeneratedSample>> generatedSamples;
    // Why the service kept some samples back (its safety filters), with how many.
    std::optional<std::int64_t> raiMediaFilteredCount;
    std::optional<std::vector<std::string>> raiMediaFilteredReasons;

    [[nodiscard]] static std::expected<GeminiGenerateVideoResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// A finished operation's result: the samples, or a plain list of videos.
struct GeminiVideoResponse {
    std::optional<GeminiGenerateVideoResponse> generateVideoResponse;
    std::optional<std::vector<GeminiVideo>> videos;
    std::optional<GeminiGenerateContentResponse::UsageMetadata> usageMetadata;

    [[nodiscard]] static std::expected<GeminiVideoResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// One status of a long-running video operation, on the Gemini API and Vertex AI alike but for the
// finished operation's response. Every member is optional: any JSON object reads as a status, an
// empty one as an operation still running. Each service's status is a record of its own (`Self`),
// so that a status that fails to decode is named after its service.
template <class Self, class Response>
struct GoogleOperationStatus {
    std::optional<std::string> name;
    std::optional<bool> done;
    std::optional<GeminiError> error;
    std::optional<Response> response;
    std::optional<GeminiMetadata> metadata;

    // "done" true; a status that is not done is neither a success nor a failure, whatever its
    // error says, and a done one with an error object (even an empty one) is a failure.
    bool isComplete() const { return done.value_or(false); }
    bool isSuccess() const { return isComplete() && !error; }
    bool isFailure() const { return isComplete() && error.has_value(); }
    std::optional<std::string> errorMessage() const { return error ? error->message : std::nullopt; }
    // The metadata's percent as a fraction.
    std::optional<double> progress() const {
        if (!metadata || !metadata->progress) {
            return std::nullopt;
        }
        return *metadata->progress / 100.0;
    }

    [[nodiscard]] static std::expected<Self, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value) {
        Self record;
        return JsonFields(value)
            .optional("name", record.name)
            .optional("done", record.done)
            .optional("error", record.error)
            .optional("response", record.response)
            .optional("metadata", record.metadata)
            .result(std::move(record));
    }
};

struct GeminiOperationStatus : GoogleOperationStatus<GeminiOperationStatus, GeminiVideoResponse> {};

// ---- the file store ----

// The body that opens a resumable upload: {"file": {"display_name": …}}.
struct GeminiFileInfo {
    std::string displayName;
};
struct GeminiFileMetadata {
    GeminiFileInfo file;
};
void to_json(nlohmann::ordered_json& json, const GeminiFileInfo& value);
void to_json(nlohmann::ordered_json& json, const GeminiFileMetadata& value);

struct GeminiUploadedFile {
    std::string name;
    std::optional<std::string> uri;
    std::optional<std::string> mimeType;
    // The byte count as the store writes it, in a JSON string.
    std::optional<std::string> sizeBytes;
    std::optional<std::string> state;

    [[nodiscard]] static std::expected<GeminiUploadedFile, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The reply of the request that sends the bytes and finalizes the upload.
struct GeminiUploadResponse {
    GeminiUploadedFile file;

    [[nodiscard]] static std::expected<GeminiUploadResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

}  // namespace tolms
