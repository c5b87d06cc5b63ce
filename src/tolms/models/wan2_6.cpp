#include "tolms/models/wan2_6.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/percent_encoding.hpp"

namespace tolms {

namespace {

Wan2_6Parameters parametersOf(const GenerationOptions& options) {
    return options.parameters<Wan2_6Parameters>().value_or(Wan2_6Parameters{});
}

// Only an image given by URL can reach either provider, so only such an image makes the
// request image-to-video.
bool fromImage(const InputBundle& input) {
    return std::ranges::any_of(input.images, [](const PipelineInput& image) { return image.urlString().has_value(); });
}

PriceQuote::RateCard perSecond(double price) {
    return {.currency = {}, .rates = {PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, price, 1)}};
}

}  // namespace

Wan2_6Request Wan2_6Request::fromBundle(const InputBundle& input, Wan2_6Parameters parameters) {
    Wan2_6Request request{.prompt = input.concatenatedText(), .parameters = std::move(parameters)};
    if (!input.images.empty()) {
        request.image = input.images.front();
    }
    return request;
}

std::string Wan2_6::frameSize(const Wan2_6Parameters& parameters) {
    const bool portrait = parameters.aspectRatio.width < parameters.aspectRatio.height;
    if (parameters.resolution == "1080p") {
        return portrait ? "1080*1920" : "1920*1080";
    }
    return portrait ? "720*1280" : "1280*720";
}

ProviderRequest<WavespeedWanVideoRequest> Wan2_6::Wavespeed::makeRequest(const InputBundle& input,
                                                                         const GenerationOptions& options) {
    const Wan2_6Request request = Wan2_6Request::fromBundle(input, parametersOf(options));
    const Wan2_6Parameters& parameters = request.parameters;
    return {remoteModelId() + (fromImage(input) ? "/image-to-video" : "/text-to-video"),
            {.prompt = request.prompt,
             .image = request.image ? request.image->urlString() : std::nullopt,
             .negativePrompt = parameters.negativePrompt,
             .audio = parameters.audio,
             .size = frameSize(parameters),
             .duration = wholeSeconds(parameters.durationSeconds).value_or(5),
             .shotType = parameters.shotType,
             .enablePromptExpansion = parameters.enablePromptExpansion,
             .seed = parameters.seed}};
}

ProviderRequest<FreepikWanVideoRequest> Wan2_6::Freepik::makeRequest(const InputBundle& input,
                                                                     const GenerationOptions& options) {
    const Wan2_6Request request = Wan2_6Request::fromBundle(input, parametersOf(options));
    const Wan2_6Parameters& parameters = request.parameters;
    // The resolution is free text and ends the route's last segment: escaped, it can neither
    // leave that segment nor add a query.
    std::string endpoint =
        std::string("v1/ai/") + (fromImage(input) ? "image-to-video" : "text-to-video") + "/" + remoteModelId() + "-" +
        tamsel::platform::percentEncoded(parameters.resolution, tamsel::platform::isUnreservedURLCharacter);
    std::optional<std::string> duration;
    if (const std::optional<std::int64_t> whole = wholeSeconds(parameters.durationSeconds)) {
        duration = fmt::to_string(*whole);
    }
    // The ratio reaches Freepik only through the frame size, and the audio clip not at all.
    return {std::move(endpoint),
            {.prompt = request.prompt,
             .size = frameSize(parameters),
             .duration = std::move(duration),
             .negativePrompt = parameters.negativePrompt,
             .enablePromptExpansion = parameters.enablePromptExpansion,
             .shotType = parameters.shotType,
             .seed = parameters.seed,
             .image = request.image ? request.image->urlString() : std::nullopt}};
}

PriceQuote::RateCard Wan2_6::Wavespeed::rateCard(const GenerationOptions& options) {
    return perSecond(parametersOf(options).resolution == "1080p" ? 0.15 : 0.1);
}

PriceQuote::RateCard Wan2_6::Freepik::rateCard(const GenerationOptions& options) {
    return perSecond(parametersOf(options).resolution == "1080p" ? 20 : 10);
}

Wan2_6::Wan2_6()
    : CatalogueModel({.id = "wan-2.6",
                      .name = "Wan 2.6",
                      .version = "2.6",
                      .modelIdentifier = "wan-2.6",
                      .aliases = {"wan-2.6", "wan2.6", "wan-v2.6", "wan2"},
                      .compatibleProviders = {ProviderType::wavespeed, ProviderType::freepik}}) {}

const InputConstraints& Wan2_6::inputConstraints() const {
    static const InputConstraints inputs = [] {
        const TextConstraints text{.maxTokens = 4096};
        const ImageConstraints image{
            .formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp},
            .minWidth = 256,
            .maxWidth = 7680,
            .minHeight = 256,
            .maxHeight = 7680,
            .maxBytes = std::nullopt,
            .matchOutputResolution = false};
        return InputConstraints{
            {InputElement::text(text)},
            {InputElement::text(text), InputElement::images(CountRange(1, 1), image)},
        };
    }();
    return inputs;
}

const OutputConstraints& Wan2_6::outputConstraints() const {
    static const OutputConstraints outputs{{OutputElement::video(VideoOutputConstraints{
        .formats = std::set<VideoFormat>{VideoFormat::mp4},
        .resolutions = std::vector<Resolution>{Resolution::hd720p, Resolution::hd720pPortrait, Resolution::hd1080p,
                                               Resolution::hd1080pPortrait},
        .minDuration = std::nullopt,
        .maxDuration = 15.0,
        .aspectRatios = std::unordered_set<AspectRatio>{AspectRatio::ratio16x9(), AspectRatio::ratio9x16()},
    })}};
    return outputs;
}

PriceUsage Wan2_6::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    const Wan2_6Parameters parameters = parametersOf(options);
    // A NaN duration says nothing; the estimate then takes the longest clip, as for none.
    std::optional<double> seconds = parameters.durationSeconds;
    if (!seconds || std::isnan(*seconds)) {
        seconds = PriceUsage::maxVideoDuration(outputConstraints());
    }
    return PriceUsage::videoUsage(input, 1, seconds, false);
}

}  // namespace tolms
