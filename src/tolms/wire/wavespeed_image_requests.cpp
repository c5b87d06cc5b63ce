#include "tolms/wire/wavespeed_image_requests.hpp"

#include "tolms/core/json_fields.hpp"
#include "tolms/wire/json_members.hpp"

namespace tolms {

using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

void to_json(nlohmann::ordered_json& json, const WavespeedKontextRequest& request) {
    json = nlohmann::ordered_json::object();
    json["prompt"] = request.prompt;
    putIfPresent(json, "image", request.image);
    putIfPresent(json, "aspect_ratio", request.aspectRatio);
    putIfPresent(json, "guidance_scale", request.guidanceScale);
}

std::expected<WavespeedKontextRequest, JsonError> WavespeedKontextRequest::fromJson(const JsonValue& value) {
    WavespeedKontextRequest record;
    return JsonFields(value)
        .required("prompt", record.prompt)
        .optional("image", record.image)
        .optional("aspect_ratio", record.aspectRatio)
        .optional("guidance_scale", record.guidanceScale)
        .result(std::move(record));
}

}  // namespace tolms
