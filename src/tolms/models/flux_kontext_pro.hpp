#pragma once

// The Flux Kontext Pro image model, run on Freepik and Wavespeed: a prompt and at most one image
// to edit. Its parameter record is read from GenerationOptions::modelParameters (absent or of
// another type: every field absent); no value is checked or rounded.

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/one_image_model.hpp"
#include "tolms/wire/freepik_image_requests.hpp"
#include "tolms/wire/wavespeed_image_requests.hpp"

namespace tolms {

struct FluxKontextProParameters {
    std::optional<AspectRatio> aspectRatio;
    std::optional<std::int64_t> seed;
    std::optional<double> guidance;
    std::optional<std::int64_t> steps;
    std::optional<std::string> outputFormat;

    friend bool operator==(const FluxKontextProParameters&, const FluxKontextProParameters&) = default;
};

class FluxKontextPro final : public OneImageModel<FluxKontextPro> {
public:
    FluxKontextPro();

    // The editing route itself when the images list has entries, "/text-to-image" without; only
    // the aspect ratio and the guidance reach Wavespeed.
    struct Wavespeed : FlatPricedRequestRepresentation<Wavespeed, WavespeedKontextRequest> {
        static std::string remoteModelId() { return "wavespeed-ai/flux-kontext-pro"; }
        static constexpr double kPricePerImage = 0.04;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : FlatPricedRequestRepresentation<Freepik, FreepikFluxKontextProRequest> {
        static std::string remoteModelId() { return "flux-kontext-pro"; }
        static constexpr double kPricePerImage = 1.0;
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
};

}  // namespace tolms
