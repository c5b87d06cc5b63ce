#include "tolms/models/sora2.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tolms {

namespace {

OutputConstraints soraOutputs(std::vector<Resolution> resolutions) {
    VideoOutputConstraints video;
    video.formats = std::set<VideoFormat>{VideoFormat::mp4};
    video.resolutions = std::move(resolutions);
    video.maxDuration = 12.0;
    video.aspectRatios = std::unordered_set<AspectRatio>{AspectRatio::ratio16x9(), AspectRatio::ratio9x16()};
    return OutputConstraints{{OutputElement::video(std::move(video))}};
}

// One output video of the asked length; without a usable length, the longest the model makes. A
// length that is not a number prices like none rather than making the price not a number.
PriceUsage soraUsage(const InputBundle& input, const GenerationOptions& options, const OutputConstraints& outputs) {
    const std::optional<Sora2Parameters> parameters = options.parameters<Sora2Parameters>();
    std::optional<double> seconds = parameters ? parameters->durationSeconds : std::nullopt;
    if (!seconds || !std::isfinite(*seconds)) {
        seconds = PriceUsage::maxVideoDuration(outputs);
    }
    return PriceUsage::videoUsage(input, 1, seconds, false);
}

PriceQuote::RateCard secondsCard(double pricePerSecond) {
    return {.currency = "USD", .rates = {PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, pricePerSecond, 1)}};
}

}  // namespace

std::optional<ResolutionProviding::PreferredResolution> Sora2Parameters::preferredResolution() const {
    if (!resolution || resolution->width <= 0 || resolution->height <= 0) {
        return std::nullopt;
    }
    return PreferredResolution{resolution->width, resolution->height, resolution->aspectRatio()};
}

Sora2Request::Sora2Request(const InputBundle& bundle, Sora2Parameters givenParameters)
    : prompt(bundle.concatenatedText()), parameters(std::move(givenParameters)) {
    if (!bundle.images.empty()) {
        referenceImage = bundle.images.front();
    }
}

OpenAISoraRequest makeSora2Body(const InputBundle& input, const GenerationOptions& options,
                                const std::string& remoteModelId) {
    const Sora2Request request(input, options.parameters<Sora2Parameters>().value_or(Sora2Parameters{}));
    OpenAISoraRequest body;
    body.model = remoteModelId;
    body.prompt = request.prompt;
    if (request.referenceImage) {
        body.inputReference = request.referenceImage->imageString();
    }
    if (const std::optional<Resolution>& size = request.parameters.resolution) {
        body.size = fmt::format("{}x{}", size->width, size->height);
    }
    // A length that is not a number has no whole seconds and is left out, so the service's default
    // applies; one beyond the integer range stops at its end.
    if (const std::optional<std::int64_t> seconds = wholeSeconds(request.parameters.durationSeconds)) {
        body.seconds = fmt::format("{}", *seconds);
    }
    return body;
}

Sora2::Sora2()
    : CatalogueModel({.id = "sora-2",
                      .name = "Sora 2",
                      .version = "2.0",
                      .modelIdentifier = "sora-2",
                      .aliases = {"sora-2", "sora2"},
                      .compatibleProviders = {ProviderType::openai}}) {}

const InputConstraints& Sora2::inputConstraints() const {
    static const InputConstraints inputs = [] {
        const TextConstraints text{.maxTokens = 8000};
        ImageConstraints image;
        image.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp};
        image.minWidth = 256;
        image.maxWidth = 7680;
        image.minHeight = 256;
        image.maxHeight = 7680;
        image.maxBytes = 20 * 1024 * 1024;
        image.matchOutputResolution = true;
        return InputConstraints{{InputElement::text(text)}, {InputElement::text(text), InputElement::image(image)}};
    }();
    return inputs;
}

const OutputConstraints& Sora2::outputConstraints() const {
    static const OutputConstraints outputs = soraOutputs({Resolution::hd720p, Resolution::hd720pPortrait});
    return outputs;
}

PriceQuote::RateCard Sora2::OpenAI::rateCard(const GenerationOptions&) {
    return secondsCard(0.1);
}

PriceUsage Sora2::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return soraUsage(input, options, outputConstraints());
}

Sora2Pro::Sora2Pro()
    : CatalogueModel({.id = "sora-2-pro",
                      .name = "Sora 2 Pro",
                      .version = "2.0",
                      .modelIdentifier = "sora-2-pro",
                      .aliases = {"sora-2-pro", "sora2-pro", "sora-pro"},
                      .compatibleProviders = {ProviderType::openai}}) {}

// The same inputs as Sora 2: a copy of its list, taken when first needed.
const InputConstraints& Sora2Pro::inputConstraints() const {
    static const InputConstraints inputs = Sora2().inputConstraints();
    return inputs;
}

const OutputConstraints& Sora2Pro::outputConstraints() const {
    static const OutputConstraints outputs =
        soraOutputs({Resolution::hd720p, Resolution::hd720pPortrait, {1792, 1024}, {1024, 1792}});
    return outputs;
}

PriceQuote::RateCard Sora2Pro::OpenAI::rateCard(const GenerationOptions&) {
    return secondsCard(0.3);
}

PriceUsage Sora2Pro::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return soraUsage(input, options, outputConstraints());
}

}  // namespace tolms
