#include "tolms/wire/vertex_video_requests.hpp"

#include "tolms/wire/json_members.hpp"

namespace tolms {

void to_json(nlohmann::ordered_json& json, const VertexVeo3Request::Instance& value) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = value.prompt;
    putIfPresent(json, "image", value.image);
    putIfPresent(json, "lastFrame", value.lastFrame);
}

void to_json(nlohmann::ordered_json& json, const VertexVeo3Request::Parameters& value) {
    json = nlohmann::ordered_json::object();
    json["aspectRatio"] = value.aspectRatio;
    json["personGeneration"] = value.personGeneration;
    putIfPresent(json, "sampleCount", value.sampleCount);
    putIfPresent(json, "durationSeconds", value.durationSeconds);
    putIfPresent(json, "negativePrompt", value.negativePrompt);
    putIfPresent(json, "seed", value.seed);
    putIfPresent(json, "generateAudio", value.generateAudio);
    putIfPresent(json, "storageUri", value.storageUri);
}

void to_json(nlohmann::ordered_json& json, const VertexVeo3Request& value) {
    putPrediction(json, value);
}

}  // namespace tolms
