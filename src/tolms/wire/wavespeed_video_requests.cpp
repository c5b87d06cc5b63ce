#include "tolms/wire/wavespeed_video_requests.hpp"

#include "tolms/core/json_fields.hpp"
#include "tolms/wire/json_members.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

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

std::expected<WavespeedKlingVideoRequest, JsonError> WavespeedKlingVideoRequest::fromJson(const JsonValue& value) {
    WavespeedKlingVideoRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("image", record.image)
        .optional("end_image", record.endImage)
        .optional("negative_prompt", record.negativePrompt)
        .optional("cfg_scale", record.cfgScale)
        .required("aspect_ratio", record.aspectRatio)
        .required("duration", record.duration)
        .required("sound", record.sound)
        .optional("seed", record.seed)
        .result(std::move(record));
}

std::expected<WavespeedSeedanceVideoRequest, JsonError> WavespeedSeedanceVideoRequest::fromJson(
    const JsonValue& value) {
    WavespeedSeedanceVideoRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("image", record.image)
        .optional("last_image", record.lastImage)
        .required("aspect_ratio", record.aspectRatio)
        .required("duration", record.duration)
        .required("resolution", record.resolution)
        .required("generate_audio", record.generateAudio)
        .required("camera_fixed", record.cameraFixed)
        .optional("seed", record.seed)
        .result(std::move(record));
}

std::expected<WavespeedViduVideoRequest, JsonError> WavespeedViduVideoRequest::fromJson(const JsonValue& value) {
    WavespeedViduVideoRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("image", record.image)
        .optional("style", record.style)
        .required("resolution", record.resolution)
        .required("duration", record.duration)
        .optional("aspect_ratio", record.aspectRatio)
        .optional("movement_amplitude", record.movementAmplitude)
        .required("generate_audio", record.generateAudio)
        .required("bgm", record.bgm)
        .optional("seed", record.seed)
        .result(std::move(record));
}

std::expected<WavespeedWanVideoRequest, JsonError> WavespeedWanVideoRequest::fromJson(const JsonValue& value) {
    WavespeedWanVideoRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("image", record.image)
        .optional("negative_prompt", record.negativePrompt)
        .optional("audio", record.audio)
        .required("size", record.size)
        .required("duration", record.duration)
        .optional("shot_type", record.shotType)
        .optional("enable_prompt_expansion", record.enablePromptExpansion)
        .optional("seed", record.seed)
        .result(std::move(record));
}

}  // namespace tolms
