#pragma once

// The body of a Veo prediction on Vertex AI (":predictLongRunning"). Optional fields are left out
// of the JSON when absent; the duration is whole seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolms/wire/veo_prediction.hpp"

namespace tolms {

struct VertexVeo3Request {
    struct Instance {
        using Image = VeoImage;

        std::string prompt;
        // The first frame, or a lone reference image.
        std::optional<Image> image;
        std::optional<Image> lastFrame;

        friend bool operator==(const Instance&, const Instance&) = default;
    };
    struct Parameters {
        std::string aspectRatio;       // "16:9"
        std::string personGeneration;  // "dont_allow", "allow_adult" or "allow_all"
        std::optional<std::int64_t> sampleCount;
        std::optional<std::int64_t> durationSeconds;
        std::optional<std::string> negativePrompt;
        std::optional<std::int64_t> seed;
        std::optional<bool> generateAudio;
        // The "gs://" location Vertex AI writes the videos to.
        std::optional<std::string> storageUri;

        friend bool operator==(const Parameters&, const Parameters&) = default;
    };

    std::vector<Instance> instances;
    Parameters parameters;

    friend bool operator==(const VertexVeo3Request&, const VertexVeo3Request&) = default;
};

void to_json(nlohmann::ordered_json& json, const VertexVeo3Request::Instance& value);
void to_json(nlohmann::ordered_json& json, const VertexVeo3Request::Parameters& value);
void to_json(nlohmann::ordered_json& json, const VertexVeo3Request& value);

}  // namespace tolms
