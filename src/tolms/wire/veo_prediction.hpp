#pragma once

// What the Veo prediction bodies of the Gemini API and Vertex AI share: the body's frame, its
// instances followed by its parameters, and the image an instance carries.

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/json_record.hpp"
#include "tolms/core/inline_media.hpp"

namespace tolms {

// The table of {"instances": [...], "parameters": {...}}, a body with those two members.
template <class Prediction>
constexpr auto predictionFields() {
    using tamsel::platform::field;
    return std::tuple{field("instances", &Prediction::instances), field("parameters", &Prediction::parameters)};
}

// Inline bytes with their MIME type, or a storage URI ("gs://" on Vertex AI). Each member is left
// out of the JSON when absent.
struct VeoImage {
    std::optional<InlineMedia> bytesBase64Encoded;
    std::optional<std::string> mimeType;
    std::optional<std::string> gcsUri;

    friend bool operator==(const VeoImage&, const VeoImage&) = default;
};

constexpr auto jsonFields(std::type_identity<VeoImage>) {
    using tamsel::platform::field;
    return std::tuple{field("bytesBase64Encoded", &VeoImage::bytesBase64Encoded),
                      field("mimeType", &VeoImage::mimeType), field("gcsUri", &VeoImage::gcsUri)};
}

}  // namespace tolms
