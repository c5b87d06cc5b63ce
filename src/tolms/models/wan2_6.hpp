#pragma once

// The Wan 2.6 video model, run on Wavespeed and Freepik: a prompt, optionally with one still
// image given by URL.

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/model.hpp"
#include "tolms/wire/freepik_video_requests.hpp"
#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {

struct Wan2_6Parameters {
    // Only the orientation counts: portrait when narrower than tall.
    AspectRatio aspectRatio = AspectRatio::ratio16x9();
    std::optional<double> durationSeconds;
    // A reference to an audio clip; Freepik takes none.
    std::optional<std::string> audio;
    // "720p" or "1080p": chooses frame size, Freepik route and price.
    std::string resolution = "720p";
    std::optional<std::string> negativePrompt;
    std::optional<std::string> shotType;
    std::optional<bool> enablePromptExpansion;
    std::optional<std::int64_t> seed;

    friend bool operator==(const Wan2_6Parameters&, const Wan2_6Parameters&) = default;
};

// One generation, whichever provider runs it.
struct Wan2_6Request {
    std::string prompt;
    std::optional<PipelineInput> image;
    Wan2_6Parameters parameters;

    // The texts joined by line feeds and the first image; positioned images, videos and audios
    // play no part.
    static Wan2_6Request fromBundle(const InputBundle& input, Wan2_6Parameters parameters);

    friend bool operator==(const Wan2_6Request&, const Wan2_6Request&) = default;
};

class Wan2_6 final : public CatalogueModel<Wan2_6> {
public:
    using DurationParameters = Wan2_6Parameters;

    Wan2_6();

    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedWanVideoRequest;
        static std::string remoteModelId() { return "alibaba/wan-2.6"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : RequestRepresentationBase<Freepik> {
        using RequestBody = FreepikWanVideoRequest;
        static std::string remoteModelId() { return "wan-v2-6"; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    // Width and height joined by an asterisk, for both providers: "1080*1920" or "1920*1080"
    // for exactly "1080p", "720*1280" or "1280*720" for any other resolution.
    static std::string frameSize(const Wan2_6Parameters& parameters);

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
