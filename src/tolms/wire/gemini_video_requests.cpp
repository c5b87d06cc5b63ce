#include "tolms/wire/gemini_video_requests.hpp"

#include "tolms/wire/json_members.hpp"

namespace tolms {

void to_json(nlohmann::ordered_json& json, const GeminiVeo3Request::Instance::ReferenceImage& value) {
    json = nlohmann::ordered_json::object();
    json["image"] = value.image;
    json["referenceType"] = value.referenceType;
}

void to_json(nlohmann::ordered_json& json, const GeminiVeo3Request::Instance& value) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = value.prompt;
    putIfPresent(json, "image", value.image);
    putIfPresent(json, "lastFrame", value.lastFrame);
    putIfPresent(json, "referenceImages", value.referenceImages);
}

void to_json(nlohmann::ordered_json& json, const GeminiVeo3Request::Parameters& value) {
    json = nlohmann::ordered_json::object();
    json["aspectRatio"] = value.aspectRatio;
    putIfPresent(json, "durationSeconds", value.durationSeconds);
    putIfPresent(json, "negativePrompt", value.negativePrompt);
    putIfPresent(json, "resolution", value.resolution);
    putIfPresent(json, "personGeneration", value.personGeneration);
}

void to_json(nlohmann::ordered_json& json, const GeminiVeo3Request& value) {
    putPrediction(json, value);
}

}  // namespace tolms
