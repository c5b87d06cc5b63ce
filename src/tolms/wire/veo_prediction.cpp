#include "tolms/wire/veo_prediction.hpp"

#include "tolms/wire/json_members.hpp"

namespace tolms {

void to_json(nlohmann::ordered_json& json, const VeoImage& value) {
    json = nlohmann::ordered_json::object();
    putIfPresent(json, "bytesBase64Encoded", value.bytesBase64Encoded);
    putIfPresent(json, "mimeType", value.mimeType);
    putIfPresent(json, "gcsUri", value.gcsUri);
}

}  // namespace tolms
