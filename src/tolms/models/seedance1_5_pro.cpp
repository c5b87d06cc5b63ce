#include "tolms/models/seedance1_5_pro.hpp"

#include <cmath>

#include "platform/percent_encoding.hpp"

namespace tolms {

namespace {

Seedance1_5ProParameters parametersOf(const GenerationOptions& options) {
    return options.parameters<Seedance1_5ProParameters>().value_or(Seedance1_5ProParameters{});
}

std::optional<std::string> urlOf(const std::optional<PipelineInput>& input) {
    return input ? input->urlString() : std::nullopt;
}

PriceQuote::RateCard perSecond(double price) {
    return {.currency = {}, .rates = {PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, price, 1)}};
}

// The price per second by resolution and sound; a resolution the table does not name is priced
// as 720p.
double pricePerSecond(const Seedance1_5ProParameters& parameters, double at480, double at720, double at1080) {
    double price = at720;
    if (parameters.resolution == "480p") {
        price = at480;
    } else if (parameters.resolution == "1080p") {
        price = at1080;
    }
    return price;
}

}  // namespace

Seedance1_5ProRequest Seedance1_5ProRequest::fromBundle(const InputBundle& input, Seedance1_5ProParameters parameters) {
    Seedance1_5ProRequest request{.prompt = input.concatenatedText(), .parameters = std::move(parameters)};
    std::optional<PipelineInput> first;
    std::optional<PipelineInput> last;
    for (const PositionedImageReference& positioned : input.positionedImages) {
        if (!first && positioned.position() == 0.0) {
            first = positioned.image();
        } else if (!last && positioned.position() == 1.0) {
            last = positioned.image();
        }
    }
    if (!first && !last) {
        if (!input.images.empty()) {
            request.image = input.images.front();
        }
    } else {
        request.image = std::move(first);
        request.lastImage = std::move(last);
    }
    return request;
}

std::string Seedance1_5Pro::wavespeedAspectRatio(const AspectRatio& ratio) {
    return wavespeedListedAspectRatioString(
        ratio, {AspectRatio::ratio9x16(), AspectRatio::ratio4x3(), AspectRatio::ratio3x4(), AspectRatio::ratio1x1(),
                AspectRatio::ratio21x9()});
}

ProviderRequest<WavespeedSeedanceVideoRequest> Seedance1_5Pro::Wavespeed::makeRequest(
    const InputBundle& input, const GenerationOptions& options) {
    const Seedance1_5ProRequest request = Seedance1_5ProRequest::fromBundle(input, parametersOf(options));
    const Seedance1_5ProParameters& parameters = request.parameters;
    // The route follows the start image even when it is inline and cannot be sent.
    std::string route = remoteModelId() + (request.image ? "/image-to-video" : "/text-to-video");
    return {std::move(route),
            {.prompt = request.prompt,
             .image = urlOf(request.image),
             .lastImage = urlOf(request.lastImage),
             .aspectRatio = wavespeedAspectRatio(parameters.aspectRatio),
             .duration = wholeSeconds(parameters.durationSeconds).value_or(5),
             .resolution = parameters.resolution,
             .generateAudio = parameters.generateAudio,
             .cameraFixed = parameters.cameraFixed,
             .seed = parameters.seed}};
}

ProviderRequest<FreepikSeedanceVideoRequest> Seedance1_5Pro::Freepik::makeRequest(const InputBundle& input,
                                                                                  const GenerationOptions& options) {
    const Seedance1_5ProRequest request = Seedance1_5ProRequest::fromBundle(input, parametersOf(options));
    const Seedance1_5ProParameters& parameters = request.parameters;
    // Freepik takes only a start image, and only by URL: frames never reach it.
    std::optional<std::string> image;
    if (!input.images.empty()) {
        image = input.images.front().urlString();
    }
    // The resolution is free text and ends the route's last segment: escaped, it can neither
    // leave that segment nor add a query.
    std::string endpoint =
        "v1/ai/video/seedance-1-5-pro-" +
        tamsel::platform::percentEncoded(parameters.resolution, tamsel::platform::isUnreservedURLCharacter);
    return {std::move(endpoint),
            {.prompt = request.prompt.empty() ? "Animate this image" : request.prompt,
             .image = std::move(image),
             .duration = wholeSeconds(parameters.durationSeconds),
             .generateAudio = parameters.generateAudio,
             .cameraFixed = parameters.cameraFixed,
             .aspectRatio = freepikSeedanceAspectRatio(parameters.aspectRatio),
             .seed = parameters.seed}};
}

PriceQuote::RateCard Seedance1_5Pro::Wavespeed::rateCard(const GenerationOptions& options) {
    const Seedance1_5ProParameters parameters = parametersOf(options);
    return perSecond(parameters.generateAudio ? pricePerSecond(parameters, 0.026, 0.052, 0.065)
                                              : pricePerSecond(parameters, 0.012, 0.026, 0.032));
}

PriceQuote::RateCard Seedance1_5Pro::Freepik::rateCard(const GenerationOptions& options) {
    const Seedance1_5ProParameters parameters = parametersOf(options);
    return perSecond(parameters.generateAudio ? pricePerSecond(parameters, 5, 10, 20)
                                              : pricePerSecond(parameters, 2.5, 5, 10));
}

Seedance1_5Pro::Seedance1_5Pro()
    : CatalogueModel({.id = "seedance-1.5-pro",
                      .name = "Seedance 1.5 Pro",
                      .version = "1.5",
                      .modelIdentifier = "seedance-1.5-pro",
                      .aliases = {"seedance-1.5-pro", "seedance1.5pro", "seedance-1.5", "seedance"},
                      .compatibleProviders = {ProviderType::wavespeed, ProviderType::freepik}}) {}

const InputConstraints& Seedance1_5Pro::inputConstraints() const {
    static const InputConstraints inputs = [] {
        const TextConstraints text{.maxTokens = 4096};
        const ImageConstraints image{
            .formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp},
            .minWidth = 128,
            .maxWidth = 4096,
            .minHeight = 128,
            .maxHeight = 4096,
            .maxBytes = 20971520,
            .matchOutputResolution = false};
        return InputConstraints{
            {InputElement::text(text)},
            {InputElement::text(text), InputElement::image(image)},
            {InputElement::text(text), InputElement::positionedImages(CountRange(1, 2), image)},
        };
    }();
    return inputs;
}

const OutputConstraints& Seedance1_5Pro::outputConstraints() const {
    static const OutputConstraints outputs{{OutputElement::video(VideoOutputConstraints{
        .formats = std::set<VideoFormat>{VideoFormat::mp4},
        .resolutions = std::vector<Resolution>{Resolution::hd1080p, Resolution::hd1080pPortrait, Resolution::hd720p,
                                               Resolution::hd720pPortrait, Resolution::square1080},
        .minDuration = std::nullopt,
        .maxDuration = 12.0,
        .aspectRatios =
            std::unordered_set<AspectRatio>{AspectRatio::ratio16x9(), AspectRatio::ratio9x16(), AspectRatio::ratio4x3(),
                                            AspectRatio::ratio3x4(), AspectRatio::ratio1x1(), AspectRatio::ratio21x9()},
    })}};
    return outputs;
}

PriceUsage Seedance1_5Pro::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    const Seedance1_5ProParameters parameters = parametersOf(options);
    // A NaN duration says nothing; the estimate then takes the longest clip, as for none.
    std::optional<double> seconds = parameters.durationSeconds;
    if (!seconds || std::isnan(*seconds)) {
        seconds = PriceUsage::maxVideoDuration(outputConstraints());
    }
    return PriceUsage::videoUsage(input, 1, seconds, parameters.generateAudio);
}

}  // namespace tolms
