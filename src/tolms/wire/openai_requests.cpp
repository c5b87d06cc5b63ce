#include "tolms/wire/openai_requests.hpp"

#include "tolms/wire/json_members.hpp"

namespace tolms {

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

}  // namespace tolms
