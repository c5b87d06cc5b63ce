#include "tolms/wire/wavespeed_video_requests.hpp"

#include "tolms/wire/json_members.hpp"

namespace tolms {

void to_json(nlohmann::ordered_json& json, const WavespeedKlingVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "end_image", request.endImage);
    putIfPresent(json, "negative_prompt", request.negativePrompt);
    putIfPresent(json, "cfg_scale", request.cfgScale);
    json["aspect_ratio"] = request.aspectRatio;
    json["duration"] = request.duration;
    json["sound"] = request.sound;
    putIfPresent(json, "seed", request.seed);
}

void to_json(nlohmann::ordered_json& json, const WavespeedSeedanceVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "last_image", request.lastImage);
    json["aspect_ratio"] = request.aspectRatio;
    json["duration"] = request.duration;
    json["resolution"] = request.resolution;
    json["generate_audio"] = request.generateAudio;
    json["camera_fixed"] = request.cameraFixed;
    putIfPresent(json, "seed", request.seed);
}

void to_json(nlohmann::ordered_json& json, const WavespeedViduVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "style", request.style);
    json["resolution"] = request.resolution;
    json["duration"] = request.duration;
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "movement_amplitude", request.movementAmplitude);
    json["generate_audio"] = request.generateAudio;
    json["bgm"] = request.bgm;
    putIfPresent(json, "seed", request.seed);
}

void to_json(nlohmann::ordered_json& json, const WavespeedWanVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "negative_prompt", request.negativePrompt);
    putIfPresent(json, "audio", request.audio);
    json["size"] = request.size;
    json["duration"] = request.duration;
    putIfPresent(json, "shot_type", request.shotType);
    putIfPresent(json, "enable_prompt_expansion", request.enablePromptExpansion);
    putIfPresent(json, "seed", request.seed);
}

}  // namespace tolms
