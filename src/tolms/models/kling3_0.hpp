#pragma once

// The Kling 3.0 video models, run on Wavespeed and Freepik. The two differ only in their remote
// models, routes and prices.

#include <cstdint>
#include <optional>
#include <string>

#include "tolms/models/model.hpp"
#include "tolms/wire/freepik_video_requests.hpp"
#include "tolms/wire/wavespeed_video_requests.hpp"

namespace tolms {

struct Kling3_0Parameters {
    AspectRatio aspectRatio = AspectRatio::ratio16x9();
    std::optional<double> durationSeconds;
    bool sound = false;
    std::optional<std::string> negativePrompt;
    std::optional<double> cfgScale;
    std::optional<std::int64_t> seed;

    friend bool operator==(const Kling3_0Parameters&, const Kling3_0Parameters&) = default;
};

// One generation, whichever provider runs it.
struct Kling3_0Request {
    std::string prompt;
    std::optional<PipelineInput> image;
    // Never set from a bundle: no accepted input names an end frame.
    std::optional<PipelineInput> endImage;
    Kling3_0Parameters parameters;

    // The texts joined by line feeds and the first image; positioned images, videos and audios
    // play no part.
    static Kling3_0Request fromBundle(const InputBundle& input, Kling3_0Parameters parameters);

    friend bool operator==(const Kling3_0Request&, const Kling3_0Request&) = default;
};

namespace kling {

// What sets the two models apart.
struct Tier {
    const char* wavespeedModel;  // "kwaivgi/kling-v3.0-std"
    const char* freepikModel;    // "kling-v3-std"
    double freepikCredits;       // per second without sound
    double freepikCreditsWithSound;
    double wavespeedUSD;
    double wavespeedUSDWithSound;
};

inline constexpr Tier standard{"kwaivgi/kling-v3.0-std", "kling-v3-std", 10, 15, 0.036, 0.054};
inline constexpr Tier pro{"kwaivgi/kling-v3.0-pro", "kling-v3-pro", 20, 30, 0.072, 0.108};

// Freepik polls both tiers' tasks under one path.
inline constexpr const char* freepikPollPath = "v1/ai/video/kling-v3";

ProviderRequest<WavespeedKlingVideoRequest> wavespeedRequest(const Tier& tier, const InputBundle& input,
                                                             const GenerationOptions& options);
ProviderRequest<FreepikKlingVideoRequest> freepikRequest(const Tier& tier, const InputBundle& input,
                                                         const GenerationOptions& options);
PriceQuote::RateCard wavespeedRateCard(const Tier& tier, const GenerationOptions& options);
PriceQuote::RateCard freepikRateCard(const Tier& tier, const GenerationOptions& options);

}  // namespace kling

class Kling3_0 final : public CatalogueModel<Kling3_0> {
public:
    using DurationParameters = Kling3_0Parameters;

    Kling3_0();

    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedKlingVideoRequest;
        static std::string remoteModelId() { return kling::standard.wavespeedModel; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options) {
            return kling::wavespeedRateCard(kling::standard, options);
        }
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options) {
            return kling::wavespeedRequest(kling::standard, input, options);
        }
    };
    struct Freepik : RequestRepresentationBase<Freepik> {
        using RequestBody = FreepikKlingVideoRequest;
        static std::string remoteModelId() { return kling::standard.freepikModel; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
        static std::optional<std::string> pollPath() { return kling::freepikPollPath; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options) {
            return kling::freepikRateCard(kling::standard, options);
        }
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options) {
            return kling::freepikRequest(kling::standard, input, options);
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Kling3_0Pro final : public CatalogueModel<Kling3_0Pro> {
public:
    using DurationParameters = Kling3_0Parameters;

    Kling3_0Pro();

    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedKlingVideoRequest;
        static std::string remoteModelId() { return kling::pro.wavespeedModel; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options) {
            return kling::wavespeedRateCard(kling::pro, options);
        }
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options) {
            return kling::wavespeedRequest(kling::pro, input, options);
        }
    };
    struct Freepik : RequestRepresentationBase<Freepik> {
        using RequestBody = FreepikKlingVideoRequest;
        static std::string remoteModelId() { return kling::pro.freepikModel; }
        static std::optional<InputMode> inputMode() { return InputMode::url; }
        static std::optional<std::string> pollPath() { return kling::freepikPollPath; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options) {
            return kling::freepikRateCard(kling::pro, options);
        }
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options) {
            return kling::freepikRequest(kling::pro, input, options);
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
