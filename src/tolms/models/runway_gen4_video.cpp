#include "tolms/models/runway_gen4_video.hpp"

#include "platform/data_url.hpp"

namespace tolms {

namespace {

// What both models produce; each keeps its own copy.
OutputConstraints gen4VideoOutputs() {
    VideoOutputConstraints video;
    video.formats = std::set<VideoFormat>{VideoFormat::mp4};
    video.resolutions = std::vector<Resolution>{Resolution::hd1080p, Resolution::hd1080pPortrait, Resolution::hd720p,
                                                Resolution::hd720pPortrait};
    video.maxDuration = 10.0;
    video.aspectRatios =
        std::unordered_set<AspectRatio>{AspectRatio::ratio16x9(), AspectRatio::ratio9x16(), AspectRatio::ratio4x3(),
                                        AspectRatio::ratio3x4(), AspectRatio::ratio1x1()};
    return OutputConstraints{{OutputElement::video(std::move(video))}};
}

PriceQuote::RateCard creditsPerSecond(double price) {
    return {.currency = "credits", .rates = {PriceQuote::Rate(PriceQuote::Unit::outputVideoSeconds, price, 1)}};
}

// A video URL as its absolute string; inline video as a data URL, which Runway takes up to 16 MB.
std::string videoString(const PipelineInput& video) {
    if (const auto* url = video.as<PipelineInput::VideoURL>()) {
        return url->url.absoluteString();
    }
    if (const auto* data = video.as<PipelineInput::VideoData>()) {
        return tamsel::platform::makeDataURL(data->format.mimeType(), data->data);
    }
    return "";
}

// The model's own parameters, else those every Runway video operation reads, else the defaults.
Gen4TurboParameters turboParameters(const GenerationOptions& options) {
    if (std::optional<Gen4TurboParameters> own = options.parameters<Gen4TurboParameters>()) {
        return *own;
    }
    if (std::optional<RunwayVideoParameters> shared = options.parameters<RunwayVideoParameters>()) {
        return {.aspectRatio = shared->aspectRatio, .durationSeconds = shared->durationSeconds, .seed = shared->seed};
    }
    return {};
}

Gen4AlephParameters alephParameters(const GenerationOptions& options) {
    if (std::optional<Gen4AlephParameters> own = options.parameters<Gen4AlephParameters>()) {
        return *own;
    }
    if (std::optional<RunwayVideoParameters> shared = options.parameters<RunwayVideoParameters>()) {
        return {.aspectRatio = shared->aspectRatio, .seed = shared->seed};
    }
    return {};
}

}  // namespace

std::optional<Gen4TurboRequest> Gen4TurboRequest::make(const InputBundle& bundle, Gen4TurboParameters parameters) {
    if (bundle.images.empty()) {
        return std::nullopt;
    }
    return Gen4TurboRequest{
        .promptImage = bundle.images.front(),
        .promptText = bundle.texts.empty() ? std::nullopt : std::optional<std::string>(bundle.concatenatedText()),
        .parameters = std::move(parameters)};
}

std::optional<Gen4AlephRequest> Gen4AlephRequest::make(const InputBundle& bundle, Gen4AlephParameters parameters) {
    if (bundle.videos.empty()) {
        return std::nullopt;
    }
    return Gen4AlephRequest{
        .video = bundle.videos.front(), .promptText = bundle.concatenatedText(), .parameters = std::move(parameters)};
}

Gen4Turbo::Gen4Turbo()
    : CatalogueModel({.id = "gen4-turbo",
                      .name = "Gen-4 Turbo",
                      .version = "4",
                      .modelIdentifier = "gen4_turbo",
                      .aliases = {"gen4-turbo", "gen4_turbo", "gen-4-turbo"},
                      .compatibleProviders = {ProviderType::runway}}) {}

const InputConstraints& Gen4Turbo::inputConstraints() const {
    static const InputConstraints inputs = [] {
        ImageConstraints image;
        image.formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp};
        image.minWidth = 128;
        image.maxWidth = 4096;
        image.minHeight = 128;
        image.maxHeight = 4096;
        image.maxBytes = 16 * 1024 * 1024;
        return InputConstraints{{InputElement::image(image)},
                                {InputElement::text(TextConstraints{.maxTokens = 512}), InputElement::image(image)}};
    }();
    return inputs;
}

const OutputConstraints& Gen4Turbo::outputConstraints() const {
    static const OutputConstraints outputs = gen4VideoOutputs();
    return outputs;
}

PriceQuote::RateCard Gen4Turbo::Runway::rateCard(const GenerationOptions&) {
    return creditsPerSecond(5);
}

RunwayImageToVideoRequest Gen4Turbo::Runway::makeRequestBody(const InputBundle& input,
                                                             const GenerationOptions& options) {
    const std::optional<Gen4TurboRequest> request = Gen4TurboRequest::make(input, turboParameters(options));
    RunwayImageToVideoRequest body{.model = remoteModelId(), .promptImage = "", .ratio = "1920:1080"};
    if (!request) {
        return body;
    }
    body.promptImage = request->promptImage.imageString().value_or("");
    body.promptText = request->promptText;
    body.ratio = runway::videoRatio(request->parameters.aspectRatio);
    body.seed = request->parameters.seed;
    body.duration = request->parameters.durationSeconds;
    return body;
}

PriceUsage Gen4Turbo::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    const Gen4TurboParameters parameters = turboParameters(options);
    std::optional<double> seconds;
    if (parameters.durationSeconds) {
        seconds = static_cast<double>(*parameters.durationSeconds);
    } else {
        seconds = PriceUsage::maxVideoDuration(outputConstraints());
    }
    return PriceUsage::videoUsage(input, 1, seconds, false);
}

Gen4Aleph::Gen4Aleph()
    : CatalogueModel({.id = "gen4-aleph",
                      .name = "Gen-4 Aleph",
                      .version = "4",
                      .modelIdentifier = "gen4_aleph",
                      .aliases = {"gen4-aleph", "gen4_aleph", "gen-4-aleph"},
                      .compatibleProviders = {ProviderType::runway}}) {}

const InputConstraints& Gen4Aleph::inputConstraints() const {
    static const InputConstraints inputs = [] {
        VideoConstraints video;
        video.formats = std::set<VideoFormat>{VideoFormat::mp4, VideoFormat::mov, VideoFormat::webm};
        video.maxWidth = 4096;
        video.maxHeight = 4096;
        video.maxDuration = 30.0;
        video.maxBytes = 100 * 1024 * 1024;
        return InputConstraints{{InputElement::text(TextConstraints{.maxTokens = 512}), InputElement::video(video)}};
    }();
    return inputs;
}

const OutputConstraints& Gen4Aleph::outputConstraints() const {
    static const OutputConstraints outputs = gen4VideoOutputs();
    return outputs;
}

PriceQuote::RateCard Gen4Aleph::Runway::rateCard(const GenerationOptions&) {
    return creditsPerSecond(12.03);
}

RunwayVideoToVideoRequest Gen4Aleph::Runway::makeRequestBody(const InputBundle& input,
                                                             const GenerationOptions& options) {
    const std::optional<Gen4AlephRequest> request = Gen4AlephRequest::make(input, alephParameters(options));
    RunwayVideoToVideoRequest body{.model = remoteModelId(), .videoUri = "", .ratio = "1920:1080"};
    if (!request) {
        return body;
    }
    body.videoUri = videoString(request->video);
    // Runway takes no empty prompt text; without one the video alone guides the edit.
    if (!request->promptText.empty()) {
        body.promptText = request->promptText;
    }
    // The video operation takes the 720p family of sizes (1280:720 …), not the text-to-video one.
    body.ratio = runway::videoRatio(request->parameters.aspectRatio);
    body.seed = request->parameters.seed;
    return body;
}

PriceUsage Gen4Aleph::estimatedUsage(const InputBundle& input, const GenerationOptions&) const {
    return PriceUsage::videoUsage(input, 1, PriceUsage::maxVideoDuration(outputConstraints()), false);
}

}  // namespace tolms
