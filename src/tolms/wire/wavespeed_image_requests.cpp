#include "tolms/wire/wavespeed_image_requests.hpp"

namespace tolms {

namespace {

template <class T>
void putIfPresent(nlohmann::ordered_json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const WavespeedImageRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    json["output_format"] = request.outputFormat;
    json["enable_sync_mode"] = request.enableSyncMode;
    json["enable_base64_output"] = request.enableBase64Output;
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "size", request.size);
    putIfPresent(json, "num_images", request.numImages);
    if (request.images) {
        json["images"] = nlohmann::ordered_json::array();
        for (const std::string& image : *request.images) {
            json["images"].push_back(image);
        }
    }
}

void to_json(nlohmann::ordered_json& json, const WavespeedKontextRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "guidance_scale", request.guidanceScale);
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

}  // namespace tolms
