#pragma once

// The Seedream text-to-image model, run on Freepik and Wavespeed. Its parameter record is read
// from GenerationOptions::modelParameters (absent or of another type: both fields absent).

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/one_image_model.hpp"
#include "tolms/wire/freepik_image_requests.hpp"
#include "tolms/wire/wavespeed_image_requests.hpp"

namespace tolms {

struct SeedreamParameters {
    std::optional<AspectRatio> aspectRatio;
    // Freepik only.
    std::optional<std::int64_t> seed;

    friend bool operator==(const SeedreamParameters&, const SeedreamParameters&) = default;
};

class Seedream final : public OneImageModel<Seedream> {
public:
    Seedream();

    struct Wavespeed : FlatPricedRequestRepresentation<Wavespeed, WavespeedImageRequest> {
        static std::string remoteModelId() { return "bytedance/seedream-v4.5"; }
        static constexpr double kPricePerImage = 0.04;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : FlatPricedRequestRepresentation<Freepik, FreepikSeedreamRequest> {
        static std::string remoteModelId() { return "seedream-v4-5"; }
        static constexpr double kPricePerImage = 1.0;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
};

}  // namespace tolms
