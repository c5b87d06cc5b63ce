#pragma once

// What the Veo prediction bodies of the Gemini API and Vertex AI share: the body's frame, its
// instances followed by its parameters, and the image an instance carries.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tolms/core/inline_media.hpp"

namespace tolms {

// {"instances": [...], "parameters": {...}} of a body with those two members.
template <class Prediction>
void putPrediction(nlohmann::ordered_json& json, const Prediction& value) {
    json = nlohmann::ordered_json::object();
    json["instances"] = value.instances;
    json["parameters"] = value.parameters;
}

// Inline bytes with their MIME type, or a storage URI ("gs://" on Vertex AI). Each member is left
// out of the JSON when absent.
struct VeoImage {
    std::optional<InlineMedia> bytesBase64Encoded;
    std::optional<std::string> mimeType;
    std::optional<std::string> gcsUri;

    friend bool operator==(const VeoImage&, const VeoImage&) = default;
};

void to_json(nlohmann::ordered_json& json, const VeoImage& value);

}  // namespace tolms
