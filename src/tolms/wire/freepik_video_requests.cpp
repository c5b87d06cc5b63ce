#include "tolms/wire/freepik_video_requests.hpp"

#include "platform/enum_text.hpp"

namespace tolms {

namespace {

template <class T>
void putPresent(nlohmann::ordered_json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

}  // namespace

FreepikSeedanceAspectRatio freepikSeedanceAspectRatio(const AspectRatio& ratio) {
    const AspectRatio reduced(ratio.width, ratio.height);
    if (reduced == AspectRatio::ratio9x16()) {
        return FreepikSeedanceAspectRatio::socialStory9x16;
    }
    if (reduced == AspectRatio::ratio4x3()) {
        return FreepikSeedanceAspectRatio::classic4x3;
    }
    if (reduced == AspectRatio::ratio3x4()) {
        return FreepikSeedanceAspectRatio::traditional3x4;
    }
    if (reduced == AspectRatio::ratio1x1()) {
        return FreepikSeedanceAspectRatio::square1x1;
    }
    if (reduced == AspectRatio::ratio21x9()) {
        return FreepikSeedanceAspectRatio::filmHorizontal21x9;
    }
    return FreepikSeedanceAspectRatio::widescreen16x9;
}

void to_json(nlohmann::ordered_json& json, const FreepikSeedanceVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putPresent(json, "image", request.image);
    putPresent(json, "duration", request.duration);
    putPresent(json, "seed", request.seed);
    putPresent(json, "generate_audio", request.generateAudio);
    putPresent(json, "camera_fixed", request.cameraFixed);
    if (request.aspectRatio) {
        json["aspect_ratio"] = std::string(tamsel::platform::rawValue(*request.aspectRatio));
    }
}

void to_json(nlohmann::ordered_json& json, const FreepikKlingVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putPresent(json, "duration", request.duration);
    putPresent(json, "start_image_url", request.startImageUrl);
    putPresent(json, "aspect_ratio", request.aspectRatio);
    putPresent(json, "negative_prompt", request.negativePrompt);
    putPresent(json, "cfg_scale", request.cfgScale);
    putPresent(json, "generate_audio", request.generateAudio);
}

void to_json(nlohmann::ordered_json& json, const FreepikWanVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putPresent(json, "size", request.size);
    putPresent(json, "duration", request.duration);
    putPresent(json, "seed", request.seed);
    putPresent(json, "image", request.image);
    putPresent(json, "negative_prompt", request.negativePrompt);
    putPresent(json, "enable_prompt_expansion", request.enablePromptExpansion);
    putPresent(json, "shot_type", request.shotType);
}

}  // namespace tolms
