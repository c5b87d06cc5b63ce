#include "tolms/wire/freepik_video_requests.hpp"

#include <utility>

#include "platform/enum_text.hpp"
#include "tolms/core/json_fields.hpp"
#include "tolms/wire/json_members.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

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
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "duration", request.duration);
    putIfPresent(json, "seed", request.seed);
    putIfPresent(json, "generate_audio", request.generateAudio);
    putIfPresent(json, "camera_fixed", request.cameraFixed);
    if (request.aspectRatio) {
        json["aspect_ratio"] = std::string(tamsel::platform::rawValue(*request.aspectRatio));
    }
}

void to_json(nlohmann::ordered_json& json, const FreepikKlingVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "duration", request.duration);
    putIfPresent(json, "start_image_url", request.startImageUrl);
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "negative_prompt", request.negativePrompt);
    putIfPresent(json, "cfg_scale", request.cfgScale);
    putIfPresent(json, "generate_audio", request.generateAudio);
}

void to_json(nlohmann::ordered_json& json, const FreepikWanVideoRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "size", request.size);
    putIfPresent(json, "duration", request.duration);
    putIfPresent(json, "seed", request.seed);
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "negative_prompt", request.negativePrompt);
    putIfPresent(json, "enable_prompt_expansion", request.enablePromptExpansion);
    putIfPresent(json, "shot_type", request.shotType);
}

std::expected<FreepikSeedanceVideoRequest, JsonError> FreepikSeedanceVideoRequest::fromJson(const JsonValue& value) {
    FreepikSeedanceVideoRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("image", record.image)
        .optional("duration", record.duration)
        .optional("seed", record.seed)
        .optional("generate_audio", record.generateAudio)
        .optional("camera_fixed", record.cameraFixed)
        .optional("aspect_ratio", record.aspectRatio)
        .result(std::move(record));
}

std::expected<FreepikKlingVideoRequest, JsonError> FreepikKlingVideoRequest::fromJson(const JsonValue& value) {
    FreepikKlingVideoRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("duration", record.duration)
        .optional("start_image_url", record.startImageUrl)
        .optional("aspect_ratio", record.aspectRatio)
        .optional("negative_prompt", record.negativePrompt)
        .optional("cfg_scale", record.cfgScale)
        .optional("generate_audio", record.generateAudio)
        .result(std::move(record));
}

std::expected<FreepikWanVideoRequest, JsonError> FreepikWanVideoRequest::fromJson(const JsonValue& value) {
    FreepikWanVideoRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("size", record.size)
        .optional("duration", record.duration)
        .optional("seed", record.seed)
        .optional("image", record.image)
        .optional("negative_prompt", record.negativePrompt)
        .optional("enable_prompt_expansion", record.enablePromptExpansion)
        .optional("shot_type", record.shotType)
        .result(std::move(record));
}

}  // namespace tolms
