#pragma once

// The body of a Veo prediction on Vertex AI (":predictLongRunning"). Optional fields are left out
// of the JSON when absent; the duration is whole seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_record.hpp"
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

constexpr auto jsonFields(std::type_identity<VertexVeo3Request::Instance>) {
    using tamsel::platform::field;
    return std::tuple{field("prompt", &VertexVeo3Request::Instance::prompt),
                      field("image", &VertexVeo3Request::Instance::image),
                      field("lastFrame", &VertexVeo3Request::Instance::lastFrame)};
}

constexpr auto jsonFields(std::type_identity<VertexVeo3Request::Parameters>) {
    using tamsel::platform::field;
    return std::tuple{field("aspectRatio", &VertexVeo3Request::Parameters::aspectRatio),
                      field("personGeneration", &VertexVeo3Request::Parameters::personGeneration),
                      field("sampleCount", &VertexVeo3Request::Parameters::sampleCount),
                      field("durationSeconds", &VertexVeo3Request::Parameters::durationSeconds),
                      field("negativePrompt", &VertexVeo3Request::Parameters::negativePrompt),
                      field("seed", &VertexVeo3Request::Parameters::seed),
                      field("generateAudio", &VertexVeo3Request::Parameters::generateAudio),
                      field("storageUri", &VertexVeo3Request::Parameters::storageUri)};
}

constexpr auto jsonFields(std::type_identity<VertexVeo3Request>) {
    return predictionFields<VertexVeo3Request>();
}

}  // namespace tolms
