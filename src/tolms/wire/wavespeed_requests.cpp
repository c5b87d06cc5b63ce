#include "tolms/wire/wavespeed_requests.hpp"

#include "tolms/core/json_fields.hpp"
#include "tolms/wire/json_members.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

void to_json(nlohmann::ordered_json& json, const WavespeedImageRequest& value) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = value.prompt;
    json["output_format"] = value.outputFormat;
    json["enable_sync_mode"] = value.enableSyncMode;
    json["enable_base64_output"] = value.enableBase64Output;
    putIfPresent(json, "aspect_ratio", value.aspectRatio);
    putIfPresent(json, "size", value.size);
    putIfPresent(json, "num_images", value.numImages);
    putIfPresent(json, "images", value.images);
}

void to_json(nlohmann::ordered_json& json, const WavespeedVideoRequest& value) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = value.prompt;
    putIfPresent(json, "image", value.image);
    putIfPresent(json, "first_frame_image", value.firstFrameImage);
    putIfPresent(json, "last_frame_image", value.lastFrameImage);
    json["aspect_ratio"] = value.aspectRatio;
    json["generate_audio"] = value.generateAudio;
    json["resolution"] = value.resolution;
    json["duration"] = value.duration;
    putIfPresent(json, "negative_prompt", value.negativePrompt);
    putIfPresent(json, "seed", value.seed);
}

std::string wavespeedImageAspectRatioString(const AspectRatio& given) {
    const AspectRatio ratio(given.width, given.height);
    if (ratio == AspectRatio::ratio3x4()) {
        return "3:4";
    }
    if (ratio == AspectRatio::ratio4x3()) {
        return "4:3";
    }
    if (ratio == AspectRatio::ratio9x16()) {
        return "2:3";
    }
    return "3:2";
}

std::string wavespeedVideoAspectRatioString(const AspectRatio& given) {
    const AspectRatio ratio(given.width, given.height);
    if (ratio == AspectRatio::ratio9x16() || ratio == AspectRatio::ratio3x4()) {
        return "9:16";
    }
    if (ratio == AspectRatio::ratio1x1()) {
        return "1:1";
    }
    return "16:9";
}

std::string wavespeedListedAspectRatioString(const AspectRatio& given, std::initializer_list<AspectRatio> listed) {
    const AspectRatio ratio(given.width, given.height);
    for (const AspectRatio& name : listed) {
        if (ratio == AspectRatio(name.width, name.height)) {
            // Written as the routes know it, not in lowest terms.
            return name == AspectRatio::ratio21x9() ? "21:9" : name.description();
        }
    }
    return "16:9";
}

std::expected<WavespeedImageRequest, JsonError> WavespeedImageRequest::fromJson(const JsonValue& value) {
    WavespeedImageRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .required("output_format", record.outputFormat)
        .required("enable_sync_mode", record.enableSyncMode)
        .required("enable_base64_output", record.enableBase64Output)
        .optional("aspect_ratio", record.aspectRatio)
        .optional("size", record.size)
        .optional("num_images", record.numImages)
        .optional("images", record.images)
        .result(std::move(record));
}

std::expected<WavespeedVideoRequest, JsonError> WavespeedVideoRequest::fromJson(const JsonValue& value) {
    WavespeedVideoRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("image", record.image)
        .optional("first_frame_image", record.firstFrameImage)
        .optional("last_frame_image", record.lastFrameImage)
        .required("aspect_ratio", record.aspectRatio)
        .required("generate_audio", record.generateAudio)
        .required("resolution", record.resolution)
        .required("duration", record.duration)
        .optional("negative_prompt", record.negativePrompt)
        .optional("seed", record.seed)
        .result(std::move(record));
}

}  // namespace tolms
