#include "tolms/models/vidu_q3.hpp"

#include <cmath>

namespace tolms {

namespace {

ViduQ3Parameters parametersOf(const GenerationOptions& options) {
    return options.parameters<ViduQ3Parameters>().value_or(ViduQ3Parameters{});
}

}  // namespace

ViduQ3Request ViduQ3Request::fromBundle(const InputBundle& input, ViduQ3Parameters parameters) {
    ViduQ3Request request{.prompt = input.concatenatedText(), .parameters = std::move(parameters)};
    if (!input.images.empty()) {
        request.image = input.images.front();
    }
    return request;
}

std::string ViduQ3::aspectRatioString(const AspectRatio& ratio) {
    return wavespeedListedAspectRatioString(
        ratio, {AspectRatio::ratio9x16(), AspectRatio::ratio4x3(), AspectRatio::ratio3x4(), AspectRatio::ratio1x1()});
}

ProviderRequest<WavespeedViduVideoRequest> ViduQ3::Wavespeed::makeRequest(const InputBundle& input,
                                                                          const GenerationOptions& options) {
    const ViduQ3Request request = ViduQ3Request::fromBundle(input, parametersOf(options));
    const ViduQ3Parameters& parameters = request.parameters;
    // Any image makes it image-to-video, where the frame sets style and ratio; an inline image
    // cannot travel in the body.
    const bool fromImage = request.image.has_value();
    return {remoteModelId() + (fromImage ? "/image-to-video" : "/text-to-video"),
            {.prompt = request.prompt,
             .image = fromImage ? request.image->urlString() : std::nullopt,
             .style = fromImage ? std::nullopt : parameters.style,
             .resolution = parameters.resolution,
             .duration = wholeSeconds(parameters.durationSeconds).value_or(5),
             .aspectRatio = fromImage ? std::nullopt : std::optional(aspectRatioString(parameters.aspectRatio)),
             .movementAmplitude = parameters.movementAmplitude,
             .generateAudio = parameters.generateAudio,
             .bgm = parameters.bgm,
             .seed = parameters.seed}};
}

PriceQuote::RateCard ViduQ3::Wavespeed::rateCard(const GenerationOptions& options) {
    const std::string resolution = parametersOf(options).resolution;
    double price = 0.15;
    if (resolution == "540p") {
        price = 0.07;
    } else if (resolution == "1080p") {
        price = 0.16;
    }
    return {.currency = {}, .rates = {PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, price, 1)}};
}

ViduQ3::ViduQ3()
    : CatalogueModel({.id = "vidu-q3",
                      .name = "Vidu Q3",
                      .version = "q3",
                      .modelIdentifier = "vidu-q3",
                      .aliases = {"vidu-q3", "viduq3", "vidu"},
                      .compatibleProviders = {ProviderType::wavespeed}}) {}

const InputConstraints& ViduQ3::inputConstraints() const {
    static const InputConstraints inputs = [] {
        const TextConstraints text{.maxTokens = 4096};
        const ImageConstraints image{
            .formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp},
            .minWidth = 128,
            .maxWidth = 4096,
            .minHeight = 128,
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

const OutputConstraints& ViduQ3::outputConstraints() const {
    static const OutputConstraints outputs{{OutputElement::video(VideoOutputConstraints{
        .formats = std::set<VideoFormat>{VideoFormat::mp4},
        .resolutions = std::vector<Resolution>{Resolution::hd720p, Resolution::hd720pPortrait, Resolution::hd1080p,
                                               Resolution::hd1080pPortrait, Resolution::square720},
        .minDuration = std::nullopt,
        .maxDuration = 16.0,
        .aspectRatios =
            std::unordered_set<AspectRatio>{AspectRatio::ratio16x9(), AspectRatio::ratio9x16(), AspectRatio::ratio4x3(),
                                            AspectRatio::ratio3x4(), AspectRatio::ratio1x1()},
    })}};
    return outputs;
}

PriceUsage ViduQ3::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    const ViduQ3Parameters parameters = parametersOf(options);
    // A NaN duration says nothing; the estimate then takes the longest clip, as for none.
    std::optional<double> seconds = parameters.durationSeconds;
    if (!seconds || std::isnan(*seconds)) {
        seconds = PriceUsage::maxVideoDuration(outputConstraints());
    }
    return PriceUsage::videoUsage(input, 1, seconds, parameters.generateAudio);
}

}  // namespace tolms
