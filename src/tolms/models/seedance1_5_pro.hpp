#pragma once

// The Seedance 1.5 Pro video model, run on Wavespeed and Freepik: a prompt, optionally with a
// start image or a first and a last frame.

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/model.hpp"
#include "tolms/wire/freepik_video_requests.hpp"
#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {

struct Seedance1_5ProParameters {
    AspectRatio aspectRatio = AspectRatio::ratio16x9();
    std::optional<double> durationSeconds;
    // "480p", "720p" or "1080p" change price and route; other text is passed on as it is.
    std::string resolution = "720p";
    bool generateAudio = true;
    bool cameraFixed = false;
    std::optional<std::int64_t> seed;

    friend bool operator==(const Seedance1_5ProParameters&, const Seedance1_5ProParameters&) = default;
};

// One generation, whichever provider runs it.
struct Seedance1_5ProRequest {
    std::string prompt;
    // The start image or first frame.
    std::optional<PipelineInput> image;
    std::optional<PipelineInput> lastImage;
    Seedance1_5ProParameters parameters;

    // The texts joined by line feeds. Frames come from the positioned images at exactly 0.0 and
    // 1.0 (the first of each); when there is neither, the first plain image is the start image.
    static Seedance1_5ProRequest fromBundle(const InputBundle& input, Seedance1_5ProParameters parameters);

    friend bool operator==(const Seedance1_5ProRequest&, const Seedance1_5ProRequest&) = default;
};

class Seedance1_5Pro final : public CatalogueModel<Seedance1_5Pro> {
public:
    using DurationParameters = Seedance1_5ProParameters;

    Seedance1_5Pro();

    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedSeedanceVideoRequest;
        static std::string remoteModelId() { return "bytedance/seedance-v1.5-pro"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };
    struct Freepik : RequestRepresentationBase<Freepik> {
        using RequestBody = FreepikSeedanceVideoRequest;
        static std::string remoteModelId() { return "seedance-1-5-pro"; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    // The ratio text of Seedance's Wavespeed routes: 9:16, 4:3, 3:4, 1:1 and 21:9 as written,
    // every other ratio "16:9". Ratios compare in lowest terms.
    static std::string wavespeedAspectRatio(const AspectRatio& ratio);

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
