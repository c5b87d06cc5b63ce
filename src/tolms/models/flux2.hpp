#pragma once

// The Flux 2 image models, run on Freepik and Wavespeed. Each has a parameter record of its own,
// read from GenerationOptions::modelParameters (absent or of another type: every field absent).
// No value is checked or rounded: an absent field leaves its member out of the request.

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/model.hpp"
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

class Flux2Pro final : public CatalogueModel<Flux2Pro> {
public:
    Flux2Pro();

    // Wavespeed takes every image and no parameter: "/edit" with images, "/text-to-image" without.
    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedImageRequest;
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-pro"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : RequestRepresentationBase<Freepik> {
        using RequestBody = FreepikFlux2ProRequest;
        static std::string remoteModelId() { return "flux-2-pro"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    // One output image, whatever the inputs and parameters.
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Flux2Turbo final : public CatalogueModel<Flux2Turbo> {
public:
    Flux2Turbo();

    // Text only, on both providers; Wavespeed reads no parameter.
    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedImageRequest;
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-turbo"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : RequestRepresentationBase<Freepik> {
        using RequestBody = FreepikFlux2TurboRequest;
        static std::string remoteModelId() { return "flux-2-turbo"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Flux2Klein final : public CatalogueModel<Flux2Klein> {
public:
    Flux2Klein();

    // Wavespeed takes every image and only the aspect ratio; it is always asked for PNG.
    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedImageRequest;
        static std::string remoteModelId() { return "wavespeed-ai/flux-2-klein-4b"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : RequestRepresentationBase<Freepik> {
        using RequestBody = FreepikFlux2KleinRequest;
        static std::string remoteModelId() { return "flux-2-klein"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
