#pragma once

// JSON records of the OpenAI API that the adapter reads: the model list, the image, chat and video
// replies with their token usage, and the polled status of a video job.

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
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

struct OpenAIModelData {
    std::string id;
    std::optional<std::string> object;
    std::optional<std::int64_t> created;
    std::optional<std::string> ownedBy;

    // The id is both name and display name; the owner, when known, is the description.
    ModelInfo modelInfo() const;
};

constexpr auto jsonFields(std::type_identity<OpenAIModelData>) {
    using tamsel::platform::field;
    return std::tuple{field("id", &OpenAIModelData::id), field("object", &OpenAIModelData::object),
                      field("created", &OpenAIModelData::created), field("owned_by", &OpenAIModelData::ownedBy)};
}

struct OpenAIModelsResponse {
    std::vector<OpenAIModelData> data;
};

constexpr auto jsonFields(std::type_identity<OpenAIModelsResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("data", &OpenAIModelsResponse::data)};
}

// The token counts of a reply: chat replies name them prompt and completion tokens, image and
// video replies input and output tokens.
struct OpenAIUsage {
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::int64_t> totalTokens;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
};

constexpr auto jsonFields(std::type_identity<OpenAIUsage>) {
    using tamsel::platform::field;
    return std::tuple{
        field("prompt_tokens", &OpenAIUsage::promptTokens), field("completion_tokens", &OpenAIUsage::completionTokens),
        field("total_tokens", &OpenAIUsage::totalTokens), field("input_tokens", &OpenAIUsage::inputTokens),
        field("output_tokens", &OpenAIUsage::outputTokens)};
}

struct OpenAIImageData {
    // A view of the reply it was read from.
    std::optional<tamsel::platform::Base64Text> b64Json;
    std::optional<std::string> url;
};

constexpr auto jsonFields(std::type_identity<OpenAIImageData>) {
    using tamsel::platform::field;
    return std::tuple{field("b64_json", &OpenAIImageData::b64Json), field("url", &OpenAIImageData::url)};
}

// The reply of images/generations and images/edits.
struct OpenAIImageResponse {
    std::vector<OpenAIImageData> data;
    std::optional<OpenAIUsage> usage;

    // Read from the reply's flat index, so that the image data stays a view of the reply.
    static constexpr bool kReadsFromIndex = true;
};

constexpr auto jsonFields(std::type_identity<OpenAIImageResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("data", &OpenAIImageResponse::data), field("usage", &OpenAIImageResponse::usage)};
}

struct OpenAIChatMessage {
    std::optional<std::string> role;
    // Only a text: content given as an array of parts does not decode.
    std::optional<std::string> content;
};

constexpr auto jsonFields(std::type_identity<OpenAIChatMessage>) {
    using tamsel::platform::field;
    return std::tuple{field("role", &OpenAIChatMessage::role), field("content", &OpenAIChatMessage::content)};
}

struct OpenAIChatChoice {
    OpenAIChatMessage message;
    std::optional<std::string> finishReason;
};

constexpr auto jsonFields(std::type_identity<OpenAIChatChoice>) {
    using tamsel::platform::field;
    return std::tuple{field("message", &OpenAIChatChoice::message),
                      field("finish_reason", &OpenAIChatChoice::finishReason)};
}

// The reply of chat/completions.
struct OpenAIChatResponse {
    std::optional<std::string> id;
    std::vector<OpenAIChatChoice> choices;
    std::optional<OpenAIUsage> usage;
};

constexpr auto jsonFields(std::type_identity<OpenAIChatResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("id", &OpenAIChatResponse::id), field("choices", &OpenAIChatResponse::choices),
                      field("usage", &OpenAIChatResponse::usage)};
}

// The reply of POST videos: the job's id.
struct OpenAIVideoResponse {
    std::string id;
};

constexpr auto jsonFields(std::type_identity<OpenAIVideoResponse>) {
    using tamsel::platform::field;
    return std::tuple{field("id", &OpenAIVideoResponse::id)};
}

struct OpenAIVideoError {
    std::optional<std::string> message;
    std::optional<std::string> type;
    std::optional<std::string> code;

    friend bool operator==(const OpenAIVideoError&, const OpenAIVideoError&) = default;
};

constexpr auto jsonFields(std::type_identity<OpenAIVideoError>) {
    using tamsel::platform::field;
    return std::tuple{field("message", &OpenAIVideoError::message), field("type", &OpenAIVideoError::type),
                      field("code", &OpenAIVideoError::code)};
}

// The video job that POST videos and GET videos/<id> answer. The job is over at "completed" (a
// success), "failed" or "cancelled"; every other text, in any other letter case too, is a job still
// under way. "seconds" is a decimal text on the wire, "progress" (0 to 100) and the times are
// numbers; a member of the other JSON kind fails the whole reply. Written back (jsonOf), a job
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
};

constexpr auto jsonFields(std::type_identity<OpenAIVideoStatus>) {
    using tamsel::platform::field;
    return std::tuple{field("id", &OpenAIVideoStatus::id),
                      field("object", &OpenAIVideoStatus::object),
                      field("model", &OpenAIVideoStatus::model),
                      field("status", &OpenAIVideoStatus::status),
                      field("progress", &OpenAIVideoStatus::progressPercent),
                      field("created_at", &OpenAIVideoStatus::createdAt),
                      field("expires_at", &OpenAIVideoStatus::expiresAt),
                      field("seconds", &OpenAIVideoStatus::seconds),
                      field("size", &OpenAIVideoStatus::size),
                      field("quality", &OpenAIVideoStatus::quality),
                      field("remixed_from_video_id", &OpenAIVideoStatus::remixedFromVideoId),
                      field("error", &OpenAIVideoStatus::error),
                      field("usage", &OpenAIVideoStatus::usage).readOnly()};
}

// Written back with the members they were read with, for the records of a job.

// The usage, which only the library reads, is not written.

}  // namespace tolms
