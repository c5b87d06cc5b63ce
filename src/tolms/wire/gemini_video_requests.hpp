#pragma once

// The body of a Veo prediction on the Gemini API (":predictLongRunning"). Optional fields are left
// out of the JSON when absent.
//
// The service takes the start frame (or a lone reference image) as the instance's "image" and the
// end frame as "lastFrame", and refuses "seed" and "generateAudio" in this mode (Vertex AI takes
// them), so the body has no place for either.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolms/wire/veo_prediction.hpp"

namespace tolms {

struct GeminiVeo3Request {
    struct Instance {
        using Image = VeoImage;

        std::string prompt;
        std::optional<Image> image;
        std::optional<Image> lastFrame;

        friend bool operator==(const Instance&, const Instance&) = default;
    };
    struct Parameters {
        std::string aspectRatio;  // "16:9"
        std::optional<double> durationSeconds;
        std::optional<std::string> negativePrompt;

        friend bool operator==(const Parameters&, const Parameters&) = default;
    };

    std::vector<Instance> instances;
    Parameters parameters;

    friend bool operator==(const GeminiVeo3Request&, const GeminiVeo3Request&) = default;
};

void to_json(nlohmann::ordered_json& json, const GeminiVeo3Request::Instance& value);
void to_json(nlohmann::ordered_json& json, const GeminiVeo3Request::Parameters& value);
void to_json(nlohmann::ordered_json& json, const GeminiVeo3Request& value);

}  // namespace tolms
