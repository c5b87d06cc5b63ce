#include "tolms/wire/wavespeed_image_requests.hpp"

#include "tolms/wire/json_members.hpp"

namespace tolms {

void to_json(nlohmann::ordered_json& json, const WavespeedKontextRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "guidance_scale", request.guidanceScale);
}

}  // namespace tolms
