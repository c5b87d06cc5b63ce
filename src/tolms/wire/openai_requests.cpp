#include "tolms/wire/openai_requests.hpp"

#include <utility>

#include "tolms/core/json_fields.hpp"
#include "tolms/wire/json_members.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::ImageUrl& value) {
    json = nlohmann::ordered_json::object();
    json["url"] = value.url;
}

void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::ContentPart& value) {
    json = nlohmann::ordered_json::object();
    json["type"] = value.type;
    putIfPresent(json, "text", value.text);
    putIfPresent(json, "image_url", value.imageUrl);
}

void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::Content& value) {
    if (const auto* text = std::get_if<std::string>(&value.value)) {
        json = *text;
        return;
    }
    json = nlohmann::ordered_json::array();
    for (const OpenAIGPTRequest::ContentPart& part :
         std::get<std::vector<OpenAIGPTRequest::ContentPart>>(value.value)) {
        json.push_back(part);
    }
}

void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::Message& value) {
    json = nlohmann::ordered_json::object();
    json["role"] = value.role;
    json["content"] = value.content;
}

void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest::ResponseFormat& value) {
    json = nlohmann::ordered_json::object();
    json["type"] = value.type;
}

void to_json(nlohmann::ordered_json& json, const OpenAIGPTRequest& value) {
    json = nlohmann::ordered_json::object();
    json["model"] = value.model;
    json["messages"] = nlohmann::ordered_json::array();
    for (const OpenAIGPTRequest::Message& message : value.messages) {
        json["messages"].push_back(message);
    }
    putIfPresent(json, "temperature", value.temperature);
    putIfPresent(json, "max_tokens", value.maxTokens);
    putIfPresent(json, "top_p", value.topP);
    putIfPresent(json, "frequency_penalty", value.frequencyPenalty);
    putIfPresent(json, "presence_penalty", value.presencePenalty);
    putIfPresent(json, "stop", value.stop);
    putIfPresent(json, "response_format", value.responseFormat);
}

void to_json(nlohmann::ordered_json& json, const OpenAIImageGenerationRequest& value) {
    json = nlohmann::ordered_json::object();
    json["model"] = value.model;
    json["prompt"] = value.prompt;
    json["n"] = value.n;
    putIfPresent(json, "size", value.size);
    putIfPresent(json, "quality", value.quality);
    putIfPresent(json, "output_format", value.outputFormat);
    putIfPresent(json, "output_compression", value.outputCompression);
    putIfPresent(json, "moderation", value.moderation);
    putIfPresent(json, "background", value.background);
    putIfPresent(json, "style", value.style);
    putIfPresent(json, "user", value.user);
}

void to_json(nlohmann::ordered_json& json, const OpenAISoraRequest& value) {
    json = nlohmann::ordered_json::object();
    json["model"] = value.model;
    json["prompt"] = value.prompt;
    putIfPresent(json, "input_reference", value.inputReference);
    putIfPresent(json, "size", value.size);
    putIfPresent(json, "seconds", value.seconds);
}

// ---- reading back ----

std::expected<OpenAIGPTRequest::ImageUrl, JsonError> OpenAIGPTRequest::ImageUrl::fromJson(const JsonValue& value) {
    ImageUrl record;
    return JsonFields(value).required("url", record.url).result(std::move(record));
}

std::expected<OpenAIGPTRequest::ContentPart, JsonError> OpenAIGPTRequest::ContentPart::fromJson(
    const JsonValue& value) {
    ContentPart record;
    return JsonFields(value)
        .required("type", record.type)
        .optional("text", record.text)
        .optional("image_url", record.imageUrl)
        .result(std::move(record));
}

std::expected<OpenAIGPTRequest::Content, JsonError> OpenAIGPTRequest::Content::fromJson(const JsonValue& value) {
    if (auto text = value.string()) {
        return Content::text(std::move(*text));
    }
    auto parts = readJson<std::vector<ContentPart>>(value);
    if (!parts) {
        return std::unexpected(std::move(parts.error()));
    }
    return Content::parts(std::move(*parts));
}

std::expected<OpenAIGPTRequest::Message, JsonError> OpenAIGPTRequest::Message::fromJson(const JsonValue& value) {
    Message record;
    return JsonFields(value)
        .required("role", record.role)
        .required("content", record.content)
        .result(std::move(record));
}

std::expected<OpenAIGPTRequest::ResponseFormat, JsonError> OpenAIGPTRequest::ResponseFormat::fromJson(
    const JsonValue& value) {
    ResponseFormat record;
    return JsonFields(value).required("type", record.type).result(std::move(record));
}

std::expected<OpenAIGPTRequest, JsonError> OpenAIGPTRequest::fromJson(const JsonValue& value) {
    OpenAIGPTRequest record;
    return JsonFields(value)
        .required("model", record.model)
        .required("messages", record.messages)
        .optional("temperature", record.temperature)
        .optional("max_tokens", record.maxTokens)
        .optional("top_p", record.topP)
        .optional("frequency_penalty", record.frequencyPenalty)
        .optional("presence_penalty", record.presencePenalty)
        .optional("stop", record.stop)
        .optional("response_format", record.responseFormat)
        .result(std::move(record));
}

std::expected<OpenAISoraRequest, JsonError> OpenAISoraRequest::fromJson(const JsonValue& value) {
    OpenAISoraRequest record;
    return JsonFields(value)
        .required("model", record.model)
        .required("prompt", record.prompt)
        .optional("input_reference", record.inputReference)
        .optional("size", record.size)
        .optional("seconds", record.seconds)
        .result(std::move(record));
}

}  // namespace tolms
