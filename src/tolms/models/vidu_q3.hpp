#pragma once

// The Vidu Q3 video model, run on Wavespeed: a prompt, optionally with one still image.

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/model.hpp"
#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {

struct ViduQ3Parameters {
    // Sent with text-to-video requests only.
    AspectRatio aspectRatio = AspectRatio::ratio16x9();
    std::optional<double> durationSeconds;
    // "540p", "720p" or "1080p"; chooses the price.
    std::string resolution = "720p";
    // Sent with text-to-video requests only.
    std::optional<std::string> style;
    std::optional<std::string> movementAmplitude;
    bool generateAudio = true;
    // Background music.
    bool bgm = true;
    std::optional<std::int64_t> seed;

    friend bool operator==(const ViduQ3Parameters&, const ViduQ3Parameters&) = default;
};

// One generation, as the builder reads it.
struct ViduQ3Request {
    std::string prompt;
    std::optional<PipelineInput> image;
    ViduQ3Parameters parameters;

    // The texts joined by line feeds and the first image; positioned images, videos and audios
    // play no part.
    static ViduQ3Request fromBundle(const InputBundle& input, ViduQ3Parameters parameters);

    friend bool operator==(const ViduQ3Request&, const ViduQ3Request&) = default;
};

class ViduQ3 final : public CatalogueModel<ViduQ3> {
public:
    using DurationParameters = ViduQ3Parameters;

    ViduQ3();

    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedViduVideoRequest;
        static std::string remoteModelId() { return "vidu/q3"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    // The ratio text Vidu takes: 9:16, 4:3, 3:4 and 1:1 as written, every other ratio "16:9".
    // Ratios compare in lowest terms.
    static std::string aspectRatioString(const AspectRatio& ratio);

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
