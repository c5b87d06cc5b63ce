#pragma once

// JSON records of the Gemini API that the adapter reads: the model list, the long-running video
// operation and its status, and the file store's upload records. Optional members read as absent
// when missing or null; members not named here are ignored.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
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
};

constexpr auto jsonFields(std::type_identity<GeminiModelInfo>) {
    using tamsel::platform::field;
    return std::tuple{field("name", &GeminiModelInfo::name),
                      field("displayName", &GeminiModelInfo::displayName),
                      field("description", &GeminiModelInfo::description),
                      field("version", &GeminiModelInfo::version),
                      field("inputTokenLimit", &GeminiModelInfo::inputTokenLimit),
                      field("outputTokenLimit", &GeminiModelInfo::outputTokenLimit),
                      field("supportedGenerationMethods", &GeminiModelInfo::supportedGenerationMethods)};
}

struct GeminiModelsResponse {
    std::optional<std::vector<GeminiModelInfo>> models;
    // Present while further pages follow; asked for with the query item "pageToken".
    std::optional<std::string> nextPageToken;
};

constexpr auto jsonFields(std::type_identity<GeminiModelsResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("models", &GeminiModelsResponse::models),
                      field("nextPageToken", &GeminiModelsResponse::nextPageToken)};
}

// ---- video operations ----

// The reply of ":predictLongRunning": the operation's resource name, which the status requests
// fetch.
struct GeminiOperationResponse {
    std::string name;
};

constexpr auto jsonFields(std::type_identity<GeminiOperationResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("name", &GeminiOperationResponse::name)};
}

// The error of a finished operation.
struct GeminiError {
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    std::optional<std::string> status;
};

constexpr auto jsonFields(std::type_identity<GeminiError>) {
    using tamsel::platform::field;
    return std::tuple{field("code", &GeminiError::code), field("message", &GeminiError::message),
                      field("status", &GeminiError::status)};
}

struct GeminiMetadata {
    // Percent, 0 to 100.
    std::optional<double> progress;
    std::optional<GeminiGenerateContentResponse::UsageMetadata> usageMetadata;
};

constexpr auto jsonFields(std::type_identity<GeminiMetadata>) {
    using tamsel::platform::field;
    return std::tuple{field("progress", &GeminiMetadata::progress),
                      field("usageMetadata", &GeminiMetadata::usageMetadata)};
}

// A video as a URI to fetch it from, or as base64 bytes (under either key).
struct GeminiVideo {
    std::optional<std::string> uri;
    std::optional<std::string> videoBytes;
    std::optional<std::string> bytesBase64Encoded;
    std::optional<std::string> mimeType;
};

constexpr auto jsonFields(std::type_identity<GeminiVideo>) {
    using tamsel::platform::field;
    return std::tuple{field("uri", &GeminiVideo::uri), field("videoBytes", &GeminiVideo::videoBytes),
                      field("bytesBase64Encoded", &GeminiVideo::bytesBase64Encoded),
                      field("mimeType", &GeminiVideo::mimeType)};
}

struct GeminiGeneratedSample {
    std::optional<GeminiVideo> video;
};

constexpr auto jsonFields(std::type_identity<GeminiGeneratedSample>) {
    using tamsel::platform::field;
    return std::tuple{field("video", &GeminiGeneratedSample::video)};
}

struct GeminiGenerateVideoResponse {
    std::optional<std::vector<GeminiGeneratedSample>> generatedSamples;
    // Why the service kept some samples back (its safety filters), with how many.
    std::optional<std::int64_t> raiMediaFilteredCount;
    std::optional<std::vector<std::string>> raiMediaFilteredReasons;
};

constexpr auto jsonFields(std::type_identity<GeminiGenerateVideoResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("generatedSamples", &GeminiGenerateVideoResponse::generatedSamples),
                      field("raiMediaFilteredCount", &GeminiGenerateVideoResponse::raiMediaFilteredCount),
                      field("raiMediaFilteredReasons", &GeminiGenerateVideoResponse::raiMediaFilteredReasons)};
}

// A finished operation's result: the samples, or a plain list of videos.
struct GeminiVideoResponse {
    std::optional<GeminiGenerateVideoResponse> generateVideoResponse;
    std::optional<std::vector<GeminiVideo>> videos;
    std::optional<GeminiGenerateContentResponse::UsageMetadata> usageMetadata;
};

constexpr auto jsonFields(std::type_identity<GeminiVideoResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("generateVideoResponse", &GeminiVideoResponse::generateVideoResponse),
                      field("videos", &GeminiVideoResponse::videos),
                      field("usageMetadata", &GeminiVideoResponse::usageMetadata)};
}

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
};

// The table of a service's status record.
template <class Self>
constexpr auto googleOperationFields() {
    using tamsel::platform::field;
    return std::tuple{field("name", &Self::name), field("done", &Self::done), field("error", &Self::error),
                      field("response", &Self::response), field("metadata", &Self::metadata)};
}

struct GeminiOperationStatus : GoogleOperationStatus<GeminiOperationStatus, GeminiVideoResponse> {};

constexpr auto jsonFields(std::type_identity<GeminiOperationStatus>) {
    return googleOperationFields<GeminiOperationStatus>();
}

// ---- the file store ----

// The body that opens a resumable upload: {"file": {"display_name": …}}.
struct GeminiFileInfo {
    std::string displayName;
};

constexpr auto jsonFields(std::type_identity<GeminiFileInfo>) {
    using tamsel::platform::field;
    return std::tuple{field("display_name", &GeminiFileInfo::displayName)};
}
struct GeminiFileMetadata {
    GeminiFileInfo file;
};

constexpr auto jsonFields(std::type_identity<GeminiFileMetadata>) {
    using tamsel::platform::field;
    return std::tuple{field("file", &GeminiFileMetadata::file)};
}

struct GeminiUploadedFile {
    std::string name;
    std::optional<std::string> uri;
    std::optional<std::string> mimeType;
    // The byte count as the store writes it, in a JSON string.
    std::optional<std::string> sizeBytes;
    std::optional<std::string> state;
};

constexpr auto jsonFields(std::type_identity<GeminiUploadedFile>) {
    using tamsel::platform::field;
    return std::tuple{field("name", &GeminiUploadedFile::name), field("uri", &GeminiUploadedFile::uri),
                      field("mimeType", &GeminiUploadedFile::mimeType),
                      field("sizeBytes", &GeminiUploadedFile::sizeBytes), field("state", &GeminiUploadedFile::state)};
}

// The reply of the request that sends the bytes and finalizes the upload.
struct GeminiUploadResponse {
    GeminiUploadedFile file;
};

constexpr auto jsonFields(std::type_identity<GeminiUploadResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("file", &GeminiUploadResponse::file)};
}

}  // namespace tolms
