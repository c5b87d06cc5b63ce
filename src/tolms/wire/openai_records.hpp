#pragma once

// JSON records of the OpenAI API that the adapter reads: the model list, the image, chat and video
// replies with their token usage, and the polled status of a video job.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base64_text.hpp"
#include "platform/json.hpp"
#include "platform/json_view.hpp"
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

struct OpenAIModelData {
    std::string id;
    std::optional<std::string> object;
    std::optional<std::int64_t> created;
    std::optional<std::string> ownedBy;

    // The id is both name and display name; the owner, when known, is the description.
    ModelInfo modelInfo() const;

    [[nodiscard]] static std::expected<OpenAIModelData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct OpenAIModelsResponse {
    std::vector<OpenAIModelData> data;

    [[nodiscard]] static std::expected<OpenAIModelsResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The token counts of a reply: chat replies name them prompt and completion tokens, image and
// video replies input and output tokens.
struct OpenAIUsage {
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::int64_t> totalTokens;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;

    [[nodiscard]] static std::expected<OpenAIUsage, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
    [[nodiscard]] static std::expected<OpenAIUsage, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::IndexView& value);
};

struct OpenAIImageData {
    // A view of the reply it was read from.
    std::optional<tamsel::platform::Base64Text> b64Json;
    std::optional<std::string> url;

    [[nodiscard]] static std::expected<OpenAIImageData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
    [[nodiscard]] static std::expected<OpenAIImageData, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::IndexView& value);
};

// The reply of images/generations and images/edits.
struct OpenAIImageResponse {
    std::vector<OpenAIImageData> data;
    std::optional<OpenAIUsage> usage;

    [[nodiscard]] static std::expected<OpenAIImageResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
    [[nodiscard]] static std::expected<OpenAIImageResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::IndexView& value);
};

struct OpenAIChatMessage {
    std::optional<std::string> role;
    // Only a text: content given as an array of parts does not decode.
    std::optional<std::string> content;

    [[nodiscard]] static std::expected<OpenAIChatMessage, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct OpenAIChatChoice {
    OpenAIChatMessage message;
    std::optional<std::string> finishReason;

    [[nodiscard]] static std::expected<OpenAIChatChoice, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The reply of chat/completions.
struct OpenAIChatResponse {
    std::optional<std::string> id;
    std::vector<OpenAIChatChoice> choices;
    std::optional<OpenAIUsage> usage;

    [[nodiscard]] static std::expected<OpenAIChatResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The reply of POST videos: the job's id.
struct OpenAIVideoResponse {
    std::string id;

    [[nodiscard]] static std::expected<OpenAIVideoResponse, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

struct OpenAIVideoError {
    std::optional<std::string> message;
    std::optional<std::string> type;
    std::optional<std::string> code;

    friend bool operator==(const OpenAIVideoError&, const OpenAIVideoError&) = default;

    [[nodiscard]] static std::expected<OpenAIVideoError, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// The video job that POST videos and GET videos/<id> answer. The job is over at "completed" (a
// success), "failed" or "cancelled"; every other text, in any other letter case too, is a job still
// under way. "seconds" is a decimal text on the wire, "progress" (0 to 100) and the times are
// numbers; a member of the other JSON kind fails the whole reply. Written back (to_json), a job
// gives every member it was read with, in the order below, and no other.
struct OpenAIVideoStatus {
    std::string id;
    // "video"; read when present, since the poll of the provider library needs only id and status.
    std::optional<std::string> object;
    std::optional<std::string> model;
    std::string status;
    std::optional<std::int64_t> progressPercent;
    std::optional<std::int64_t> createdAt;
    std::optional<std::int64_t> expiresAt;
    std::optional<std::string> seconds;
    std::optional<std::string> size;
    std::optional<std::string> quality;
    std::optional<std::string> remixedFromVideoId;
    std::optional<OpenAIVideoError> error;
    std::optional<OpenAIUsage> usage;

    bool isComplete() const { return isSuccess() || isFailure(); }
    bool isSuccess() const { return status == "completed"; }
    bool isFailure() const { return status == "failed" || status == "cancelled"; }
    // The error's message; nothing without an error or a message in it.
    std::optional<std::string> errorMessage() const { return error ? error->message : std::nullopt; }
    // The service reports no fraction the loop could use.
    std::optional<double> progress() const { return std::nullopt; }

    [[nodiscard]] static std::expected<OpenAIVideoStatus, tamsel::platform::JsonError> fromJson(
        const tamsel::platform::JsonValue& value);
};

// Written back with the members they were read with, for the records of a job.
void to_json(nlohmann::ordered_json& json, const OpenAIUsage& value);
void to_json(nlohmann::ordered_json& json, const OpenAIChatMessage& value);
void to_json(nlohmann::ordered_json& json, const OpenAIChatChoice& value);
void to_json(nlohmann::ordered_json& json, const OpenAIChatResponse& value);

void to_json(nlohmann::ordered_json& json, const OpenAIVideoError& value);
// The usage, which only the library reads, is not written.
void to_json(nlohmann::ordered_json& json, const OpenAIVideoStatus& value);

}  // namespace tolms
