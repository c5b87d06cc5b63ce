#pragma once

// The body of a Veo prediction on the Gemini API (":predictLongRunning"). Optional fields are left
// out of the JSON when absent.
//
// The service takes the start frame (or a lone reference image) as the instance's "image", the
// end frame as "lastFrame" and asset references as "referenceImages", and refuses "seed" and "generateAudio" in this mode (Vertex AI takes
// them), so the body has no place for either.

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_record.hpp"
#include "tolms/wire/veo_prediction.hpp"

namespace tolms {

struct GeminiVeo3Request {
    struct Instance {
        using Image = VeoImage;

        // An image that guides what the video shows, without being a frame of it.
        struct ReferenceImage {
            Image image;
            std::string referenceType = "asset";

            friend bool operator==(const ReferenceImage&, const ReferenceImage&) = default;
        };

        std::string prompt;
        std::optional<Image> image;
        std::optional<Image> lastFrame;
        std::optional<std::vector<ReferenceImage>> referenceImages;

        friend bool operator==(const Instance&, const Instance&) = default;
    };
    struct Parameters {
        std::string aspectRatio;  // "16:9"
        std::optional<double> durationSeconds;
        std::optional<std::string> negativePrompt;
        std::optional<std::string> resolution;        // "720p", "1080p"
        std::optional<std::string> personGeneration;  // "allow_all", "allow_adult"

        friend bool operator==(const Parameters&, const Parameters&) = default;
    };

    std::vector<Instance> instances;
    Parameters parameters;

    friend bool operator==(const GeminiVeo3Request&, const GeminiVeo3Request&) = default;
};

constexpr auto jsonFields(std::type_identity<GeminiVeo3Request::Instance>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &GeminiVeo3Request::Instance::prompt),
                      field("image", &GeminiVeo3Request::Instance::image),
                      field("lastFrame", &GeminiVeo3Request::Instance::lastFrame),
                      field("referenceImages", &GeminiVeo3Request::Instance::referenceImages)};
}

constexpr auto jsonFields(std::type_identity<GeminiVeo3Request::Instance::ReferenceImage>) {
    using tamsel::platform::field;
    return std::tuple{field("image", &GeminiVeo3Request::Instance::ReferenceImage::image),
                      field("referenceType", &GeminiVeo3Request::Instance::ReferenceImage::referenceType)};
}

constexpr auto jsonFields(std::type_identity<GeminiVeo3Request::Parameters>) {
    using tamsel::platform::field;
    return std::tuple{field("aspectRatio", &GeminiVeo3Request::Parameters::aspectRatio),
                      field("durationSeconds", &GeminiVeo3Request::Parameters::durationSeconds),
                      field("negativePrompt", &GeminiVeo3Request::Parameters::negativePrompt),
                      field("resolution", &GeminiVeo3Request::Parameters::resolution),
                      field("personGeneration", &GeminiVeo3Request::Parameters::personGeneration)};
}

constexpr auto jsonFields(std::type_identity<GeminiVeo3Request>) {
    return predictionFields<GeminiVeo3Request>();
}

}  // namespace tolms
