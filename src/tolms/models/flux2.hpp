#pragma once

// The Flux 2 image models, run on Freepik and Wavespeed. Each has a parameter record of its own,
// read from GenerationOptions::modelParameters (absent or of another type: every field absent).
// No value is checked or rounded: an absent field leaves its member out of the request.

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/one_image_model.hpp"
#include "tolms/wire/freepik_image_requests.hpp"
#include "tolms/wire/wavespeed_image_requests.hpp"

namespace tolms {

struct Flux2ProParameters {
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> seed;
    std::optional<bool> promptUpsampling;

    friend bool operator==(const Flux2ProParameters&, const Flux2ProParameters&) = default;
};

struct Flux2TurboParameters {
    // Sent to Freepik only as a pair.
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<double> guidanceScale;
    std::optional<std::int64_t> seed;
    std::optional<std::string> outputFormat;

    friend bool operator==(const Flux2TurboParameters&, const Flux2TurboParameters&) = default;
};

struct Flux2KleinParameters {
    std::optional<AspectRatio> aspectRatio;
    std::optional<std::string> resolution;
    std::optional<std::int64_t> seed;
    std::optional<std::string> outputFormat;

    friend bool operator==(const Flux2KleinParameters&, const Flux2KleinParameters&) = default;
};

class Flux2Pro final : public OneImageModel<Flux2Pro> {
public:
    Flux2Pro();

    // Wavespeed takes every image and no parameter: "/edit" with images, "/text-to-image" without.
    struct Wavespeed : FlatPricedRequestRepresentation<Wavespeed, WavespeedImageRequest> {
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-pro"; }
        static constexpr double kPricePerImage = 0.03;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : FlatPricedRequestRepresentation<Freepik, FreepikFlux2ProRequest> {
        static std::string remoteModelId() { return "flux-2-pro"; }
        static constexpr double kPricePerImage = 1.0;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
};

class Flux2Turbo final : public OneImageModel<Flux2Turbo> {
public:
    Flux2Turbo();

    // Text only, on both providers; Wavespeed reads no parameter.
    struct Wavespeed : FlatPricedRequestRepresentation<Wavespeed, WavespeedImageRequest> {
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-turbo"; }
        static constexpr double kPricePerImage = 0.01;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : FlatPricedRequestRepresentation<Freepik, FreepikFlux2TurboRequest> {
        static std::string remoteModelId() { return "flux-2-turbo"; }
        static constexpr double kPricePerImage = 0.5;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
};

class Flux2Klein final : public OneImageModel<Flux2Klein> {
public:
    Flux2Klein();

    // Wavespeed takes every image and only the aspect ratio; it is always asked for PNG.
    struct Wavespeed : FlatPricedRequestRepresentation<Wavespeed, WavespeedImageRequest> {
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-klein-4b"; }
        static constexpr double kPricePerImage = 0.008;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : FlatPricedRequestRepresentation<Freepik, FreepikFlux2KleinRequest> {
        static std::string remoteModelId() { return "flux-2-klein"; }
        static constexpr double kPricePerImage = 0.3;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
};

}  // namespace tolms
