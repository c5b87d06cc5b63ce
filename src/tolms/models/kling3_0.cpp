#include "tolms/models/kling3_0.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tolms {

namespace {

Kling3_0Parameters parametersOf(const GenerationOptions& options) {
    return options.parameters<Kling3_0Parameters>().value_or(Kling3_0Parameters{});
}

// One store for both models: they accept the same inputs.
const InputConstraints& klingInputs() {
    static const InputConstraints inputs = [] {
        const TextConstraints text{.maxTokens = 4096};
        const ImageConstraints image{.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png},
                                     .minWidth = 300,
                                     .maxWidth = 4096,
                                     .minHeight = 300,
                                     .maxHeight = 4096,
                                     .maxBytes = 10485760,
                                     .matchOutputResolution = false};
        return InputConstraints{
            {InputElement::text(text)},
            {InputElement::text(text), InputElement::image(image)},
        };
    }();
    return inputs;
}

// And one for what they produce.
const OutputConstraints& klingOutputs() {
    static const OutputConstraints outputs{{OutputElement::video(VideoOutputConstraints{
        .formats = std::set<VideoFormat>{VideoFormat::mp4},
        .resolutions =
            std::vector<Resolution>{Resolution::hd1080p, Resolution::hd1080pPortrait, Resolution::square1080},
        .minDuration = std::nullopt,
        .maxDuration = 10.0,
        .aspectRatios = std::unordered_set<AspectRatio>{AspectRatio::ratio16x9(), AspectRatio::ratio9x16(),
                                                        AspectRatio::ratio1x1()},
    })}};
    return outputs;
}

PriceUsage klingUsage(const InputBundle& input, const GenerationOptions& options) {
    const Kling3_0Parameters parameters = parametersOf(options);
    // A NaN duration says nothing; the estimate then takes the longest clip, as for none.
    std::optional<double> seconds = parameters.durationSeconds;
    if (!seconds || std::isnan(*seconds)) {
        seconds = PriceUsage::maxVideoDuration(klingOutputs());
    }
    return PriceUsage::videoUsage(input, 1, seconds, parameters.sound);
}

PriceQuote::RateCard perSecond(double price) {
    return {.currency = {}, .rates = {PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, price, 1)}};
}

}  // namespace

Kling3_0Request Kling3_0Request::fromBundle(const InputBundle& input, Kling3_0Parameters parameters) {
    Kling3_0Request request{.prompt = input.concatenatedText(), .parameters = std::move(parameters)};
    if (!input.images.empty()) {
        request.image = input.images.front();
    }
    return request;
}

namespace kling {

ProviderRequest<WavespeedKlingVideoRequest> wavespeedRequest(const Tier& tier, const InputBundle& input,
                                                             const GenerationOptions& options) {
    const Kling3_0Request request = Kling3_0Request::fromBundle(input, parametersOf(options));
    const Kling3_0Parameters& parameters = request.parameters;
    // An inline image still asks for the image route; only a URL can travel in the body.
    const std::string route = std::string(tier.wavespeedModel) + (request.image ? "/image-to-video" : "/text-to-video");
    return {route,
            {.prompt = request.prompt,
             .image = request.image ? request.image->urlString() : std::nullopt,
             .endImage = request.endImage ? request.endImage->urlString() : std::nullopt,
             .negativePrompt = parameters.negativePrompt,
             .cfgScale = parameters.cfgScale,
             .aspectRatio = wavespeedVideoAspectRatioString(parameters.aspectRatio),
             .duration = wholeSeconds(parameters.durationSeconds).value_or(5),
             .sound = parameters.sound,
             .seed = parameters.seed}};
}

ProviderRequest<FreepikKlingVideoRequest> freepikRequest(const Tier& tier, const InputBundle& input,
                                                         const GenerationOptions& options) {
    const Kling3_0Request request = Kling3_0Request::fromBundle(input, parametersOf(options));
    const Kling3_0Parameters& parameters = request.parameters;
    const AspectRatio ratio(parameters.aspectRatio.width, parameters.aspectRatio.height);
    std::string ratioText = "16:9";
    if (ratio == AspectRatio::ratio9x16()) {
        ratioText = "9:16";
    } else if (ratio == AspectRatio::ratio1x1()) {
        ratioText = "1:1";
    }
    std::optional<std::string> duration;
    if (const std::optional<std::int64_t> whole = wholeSeconds(parameters.durationSeconds)) {
        duration = fmt::to_string(*whole);
    }
    // Freepik's Kling route takes no seed.
    return {"v1/ai/video/" + std::string(tier.freepikModel),
            {.prompt = request.prompt,
             .startImageUrl = request.image ? request.image->urlString() : std::nullopt,
             .aspectRatio = std::move(ratioText),
             .duration = std::move(duration),
             .negativePrompt = parameters.negativePrompt,
             .cfgScale = parameters.cfgScale,
             .generateAudio = parameters.sound}};
}

PriceQuote::RateCard wavespeedRateCard(const Tier& tier, const GenerationOptions& options) {
    return perSecond(parametersOf(options).sound ? tier.wavespeedUSDWithSound : tier.wavespeedUSD);
}

PriceQuote::RateCard freepikRateCard(const Tier& tier, const GenerationOptions& options) {
    return perSecond(parametersOf(options).sound ? tier.freepikCreditsWithSound : tier.freepikCredits);
}

}  // namespace kling

Kling3_0::Kling3_0()
    : CatalogueModel({.id = "kling-3.0",
                      .name = "Kling 3.0",
                      .version = "3.0",
                      .modelIdentifier = "kling-3.0",
                      .aliases = {"kling-3.0", "kling3.0", "kling-v3.0", "kling3"},
                      .compatibleProviders = {ProviderType::wavespeed, ProviderType::freepik}}) {}

const InputConstraints& Kling3_0::inputConstraints() const {
    return klingInputs();
}

const OutputConstraints& Kling3_0::outputConstraints() const {
    return klingOutputs();
}

PriceUsage Kling3_0::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return klingUsage(input, options);
}

Kling3_0Pro::Kling3_0Pro()
    : CatalogueModel({.id = "kling-3.0-pro",
                      .name = "Kling 3.0 Pro",
                      .version = "3.0",
                      .modelIdentifier = "kling-3.0-pro",
                      .aliases = {"kling-3.0-pro", "kling3.0-pro", "kling-v3.0-pro", "kling3-pro"},
                      .compatibleProviders = {ProviderType::wavespeed, ProviderType::freepik}}) {}

const InputConstraints& Kling3_0Pro::inputConstraints() const {
    return klingInputs();
}

const OutputConstraints& Kling3_0Pro::outputConstraints() const {
    return klingOutputs();
}

PriceUsage Kling3_0Pro::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return klingUsage(input, options);
}

}  // namespace tolms
