#pragma once

// The Runway Gen-4 video models, run on Runway: Gen-4 Turbo animates a start image, Gen-4 Aleph
// transforms a video. Each reads its own parameters, else the RunwayVideoParameters that every
// Runway video operation takes (Aleph its ratio and seed, Turbo also its duration).

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/model.hpp"
#include "tolms/wire/runway_requests.hpp"

namespace tolms {

struct Gen4TurboParameters {
    AspectRatio aspectRatio = AspectRatio::ratio16x9();
    std::optional<std::int64_t> durationSeconds;  // sent unchanged
    std::optional<std::int64_t> seed;
    friend bool operator==(const Gen4TurboParameters&, const Gen4TurboParameters&) = default;
};

struct Gen4AlephParameters {
    AspectRatio aspectRatio = AspectRatio::ratio16x9();
    std::optional<std::int64_t> seed;
    friend bool operator==(const Gen4AlephParameters&, const Gen4AlephParameters&) = default;
};

// The first image and the texts joined by a line feed (none without texts); nothing without an
// image.
struct Gen4TurboRequest {
    PipelineInput promptImage;
    std::optional<std::string> promptText;
    Gen4TurboParameters parameters;

    static std::optional<Gen4TurboRequest> make(const InputBundle& bundle, Gen4TurboParameters parameters);
    friend bool operator==(const Gen4TurboRequest&, const Gen4TurboRequest&) = default;
};

// The first video and the texts joined by a line feed (empty without texts); nothing without a
// video.
struct Gen4AlephRequest {
    PipelineInput video;
    std::string promptText;
    Gen4AlephParameters parameters;

    static std::optional<Gen4AlephRequest> make(const InputBundle& bundle, Gen4AlephParameters parameters);
    friend bool operator==(const Gen4AlephRequest&, const Gen4AlephRequest&) = default;
};

class Gen4Turbo final : public CatalogueModel<Gen4Turbo> {
public:
    using DurationParameters = Gen4TurboParameters;

    Gen4Turbo();

    struct Runway : BodyRepresentationBase<Runway> {
        using RequestBody = RunwayImageToVideoRequest;
        static std::string remoteModelId() { return "gen4_turbo"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        // Without an image the body is still built, with an empty prompt image.
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Gen4Aleph final : public CatalogueModel<Gen4Aleph> {
public:
    Gen4Aleph();

    struct Runway : BodyRepresentationBase<Runway> {
        using RequestBody = RunwayVideoToVideoRequest;
        static std::string remoteModelId() { return std::string(runway::kVideoToVideoModel); }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        // Without a video the body is still built, with an empty video URI.
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
