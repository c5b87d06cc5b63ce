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

void to_json(nlohmann::ordered_json& json, const WavespeedKontextRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "guidance_scale", request.guidanceScale);
}

}  // namespace tolms
