#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {

namespace {

template <class T>
void putPresent(nlohmann::ordered_json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const WavespeedKlingVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putPresent(json, "image", request.image);
    putPresent(json, "end_image", request.endImage);
    putPresent(json, "negative_prompt", request.negativePrompt);
    putPresent(json, "cfg_scale", request.cfgScale);
    json["aspect_ratio"] = request.aspectRatio;
    json["duration"] = request.duration;
    json["sound"] = request.sound;
    putPresent(json, "seed", request.seed);
}

void to_json(nlohmann::ordered_json& json, const WavespeedSeedanceVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putPresent(json, "image", request.image);
    putPresent(json, "last_image", request.lastImage);
    json["aspect_ratio"] = request.aspectRatio;
    json["duration"] = request.duration;
    json["resolution"] = request.resolution;
    json["generate_audio"] = request.generateAudio;
    json["camera_fixed"] = request.cameraFixed;
    putPresent(json, "seed", request.seed);
}

void to_json(nlohmann::ordered_json& json, const WavespeedViduVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putPresent(json, "image", request.image);
    putPresent(json, "style", request.style);
    json["resolution"] = request.resolution;
    json["duration"] = request.duration;
    putPresent(json, "aspect_ratio", request.aspectRatio);
    putPresent(json, "movement_amplitude", request.movementAmplitude);
    json["generate_audio"] = request.generateAudio;
    json["bgm"] = request.bgm;
    putPresent(json, "seed", request.seed);
}

void to_json(nlohmann::ordered_json& json, const WavespeedWanVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putPresent(json, "image", request.image);
    putPresent(json, "negative_prompt", request.negativePrompt);
    putPresent(json, "audio", request.audio);
    json["size"] = request.size;
    json["duration"] = request.duration;
    putPresent(json, "shot_type", request.shotType);
    putPresent(json, "enable_prompt_expansion", request.enablePromptExpansion);
    putPresent(json, "seed", request.seed);
}

}  // namespace tolms
