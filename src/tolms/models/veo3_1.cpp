#include "tolms/models/veo3_1.hpp"

#include <cmath>

#include "platform/base64.hpp"
#include "tolms/wire/gemini_content_messages.hpp"

namespace tolms {

namespace {

// One store for both models: they accept the same inputs.
const InputConstraints& veoInputs() {
    static const InputConstraints inputs = [] {
        const TextConstraints prompt{.maxTokens = 4096, .maxBytes = std::nullopt};
        const ImageConstraints image{
            .formats = std::set<ImageFormat>{ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp},
            .minWidth = 128,
            .maxWidth = 4096,
            .minHeight = 128,
            .maxHeight = 4096,
            .maxBytes = 20971520,
            .matchOutputResolution = false,
        };
        return InputConstraints{
            {InputElement::text(prompt)},
            {InputElement::text(prompt), InputElement::image(image)},
            {InputElement::text(prompt), InputElement::positionedImages(CountRange(1, 2), image)},
        };
    }();
    return inputs;
}

// And one for what they produce.
const OutputConstraints& veoOutputs() {
    static const OutputConstraints outputs{
        {OutputElement::video(VideoOutputConstraints{
            .formats = std::set<VideoFormat>{VideoFormat::mp4},
            .resolutions =
                std::vector<Resolution>{Resolution::hd1080p, Resolution::hd1080pPortrait, Resolution::square1080},
            .minDuration = std::nullopt,
            .maxDuration = 8.0,
            .aspectRatios = std::unordered_set<AspectRatio>{AspectRatio::ratio16x9(), AspectRatio::ratio9x16(),
                                                            AspectRatio::ratio1x1()},
        })},
    };
    return outputs;
}

// A duration that is not a number counts as none, so the model's own default applies.
std::optional<double> durationOf(const Veo3_1Parameters& parameters) {
    if (parameters.durationSeconds && std::isnan(*parameters.durationSeconds)) {
        return std::nullopt;
    }
    return parameters.durationSeconds;
}

constexpr std::string_view kWavespeedRoute = "google/veo3.1/";

}  // namespace

Veo3_1Request::Veo3_1Request(std::string prompt, std::optional<PipelineInput> referenceImage,
                             std::optional<PipelineInput> firstFrameImage, std::optional<PipelineInput> lastFrameImage,
                             Veo3_1Parameters parameters)
    : prompt(std::move(prompt)),
      referenceImage(std::move(referenceImage)),
      firstFrameImage(std::move(firstFrameImage)),
      lastFrameImage(std::move(lastFrameImage)),
      parameters(std::move(parameters)) {}

Veo3_1Request::Veo3_1Request(const InputBundle& input, Veo3_1Parameters parameters)
    : prompt(input.concatenatedText()), parameters(std::move(parameters)) {
    // Positions are compared exactly; the first image at a position wins, others are ignored.
    for (const PositionedImageReference& positioned : input.positionedImages) {
        if (positioned.position() == 0.0 && !firstFrameImage) {
            firstFrameImage = positioned.image();
        } else if (positioned.position() == 1.0 && !lastFrameImage) {
            lastFrameImage = positioned.image();
        }
    }
    if (!hasFrame() && !input.images.empty()) {
        referenceImage = input.images.front();
    }
}

std::optional<VeoImage> veoImage(const std::optional<PipelineInput>& input) {
    if (!input) {
        return std::nullopt;
    }
    if (const auto* link = input->as<PipelineInput::ImageURL>()) {
        return VeoImage{.gcsUri = link->url.absoluteString()};
    }
    if (const auto* data = input->as<PipelineInput::ImageData>()) {
        return VeoImage{.bytesBase64Encoded = InlineMedia::base64(data->data.shared()),
                        .mimeType = std::string(data->format.mimeType())};
    }
    return std::nullopt;
}

Veo3_1Parameters Veo3_1Family::parameters(const GenerationOptions& options) {
    return options.parameters<Veo3_1Parameters>().value_or(Veo3_1Parameters{});
}

GeminiVeo3Request Veo3_1Family::geminiRequest(const InputBundle& input, const GenerationOptions& options) {
    const Veo3_1Request request(input, parameters(options));
    const Veo3_1Parameters& chosen = request.parameters;

    // The service reads the start frame, or a lone reference image, as "image"; the two never come
    // together.
    GeminiVeo3Request::Instance instance{
        .prompt = request.prompt,
        .image = veoImage(request.firstFrameImage ? request.firstFrameImage : request.referenceImage),
        .lastFrame = veoImage(request.lastFrameImage),
    };
    std::optional<double> duration = durationOf(chosen);
    if (duration && !std::isfinite(*duration)) {
        duration.reset();  // JSON has no infinity
    }
    return {.instances = {std::move(instance)},
            .parameters = {.aspectRatio = googleAspectRatioText(chosen.aspectRatio),
                           .durationSeconds = duration,
                           .negativePrompt = chosen.negativePrompt}};
}

VertexVeo3Request Veo3_1Family::vertexRequest(const InputBundle& input, const GenerationOptions& options) {
    const Veo3_1Request request(input, parameters(options));
    const Veo3_1Parameters& chosen = request.parameters;

    // As on the Gemini API, the service reads the start frame, or a lone reference image, as
    // "image" and the end frame as "lastFrame".
    return {
        .instances = {{.prompt = request.prompt,
                       .image = veoImage(request.firstFrameImage ? request.firstFrameImage : request.referenceImage),
                       .lastFrame = veoImage(request.lastFrameImage)}},
        .parameters = {
            .aspectRatio = googleAspectRatioText(chosen.aspectRatio),
            .personGeneration = std::string(tamsel::platform::rawValue(chosen.personGeneration)),
            .sampleCount = chosen.numberOfVideos,
            .durationSeconds = wholeSeconds(durationOf(chosen)),
            .negativePrompt = chosen.negativePrompt,
            .seed = chosen.seed,
            // The service requires the switch for Veo 3 models, so "no audio" is sent as false.
            .generateAudio = chosen.generateAudio,
            // Where the videos go is the adapter's to say, from its configured storage location;
            // the run's output folder is a local folder, never a Cloud Storage one.
            .storageUri = std::nullopt,
        }};
}

ProviderRequest<WavespeedVideoRequest> Veo3_1Family::wavespeedRequest(const InputBundle& input,
                                                                      const GenerationOptions& options) {
    const Veo3_1Request request(input, parameters(options));
    const Veo3_1Parameters& chosen = request.parameters;

    // Frames travel as URLs only; an inline frame, and the reference image, are not sent.
    const auto frameURL = [](const std::optional<PipelineInput>& frame) -> std::optional<std::string> {
        return frame ? frame->urlString() : std::nullopt;
    };
    WavespeedVideoRequest body{
        .prompt = request.prompt,
        .image = std::nullopt,
        .firstFrameImage = frameURL(request.firstFrameImage),
        .lastFrameImage = frameURL(request.lastFrameImage),
        .aspectRatio = wavespeedVideoAspectRatioString(chosen.aspectRatio),
        .generateAudio = chosen.generateAudio,
        .resolution = "1080p",
        .duration = wholeSeconds(durationOf(chosen)).value_or(8),
        .negativePrompt = chosen.negativePrompt,
        .seed = chosen.seed,
    };
    return {std::string(kWavespeedRoute) + (request.hasFrame() ? "image-to-video" : "text-to-video"), std::move(body)};
}

PriceUsage Veo3_1Family::estimatedUsage(const InputBundle& input, const GenerationOptions& options,
                                        const OutputConstraints& outputs) {
    const Veo3_1Parameters chosen = parameters(options);
    std::optional<double> duration = durationOf(chosen);
    if (!duration) {
        duration = PriceUsage::maxVideoDuration(outputs);
    }
    return PriceUsage::videoUsage(input, chosen.numberOfVideos.value_or(1), duration, chosen.generateAudio);
}

PriceQuote::RateCard Veo3_1Family::card(std::initializer_list<PriceQuote::Rate> rates) {
    return {.currency = "USD", .rates = rates};
}

namespace Tolms {

Veo3_1::Veo3_1()
    : CatalogueModel({.id = "veo-3.1",
                      .name = "Veo 3.1",
                      .version = "3.1",
                      .modelIdentifier = "veo-3.1",
                      .aliases = {"veo-3.1", "veo3.1"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex, ProviderType::wavespeed}}) {}

const InputConstraints& Veo3_1::inputConstraints() const {
    return veoInputs();
}

const OutputConstraints& Veo3_1::outputConstraints() const {
    return veoOutputs();
}

PriceUsage Veo3_1::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return Veo3_1Family::estimatedUsage(input, options, outputConstraints());
}

Veo3_1Fast::Veo3_1Fast()
    : CatalogueModel({.id = "veo-3.1-fast",
                      .name = "Veo 3.1 Fast",
                      .version = "3.1",
                      .modelIdentifier = "veo-3.1-fast",
                      .aliases = {"veo-3.1-fast", "veo3.1-fast", "veo-fast", "fast"},
                      .compatibleProviders = {ProviderType::gemini, ProviderType::vertex, ProviderType::wavespeed}}) {}

ProviderRequest<WavespeedVideoRequest> Veo3_1Fast::Wavespeed::makeRequest(const InputBundle& input,
                                                                          const GenerationOptions& options) {
    ProviderRequest<WavespeedVideoRequest> request = Veo3_1Family::wavespeedRequest(input, options);
    request.endpoint = "google/veo3.1-fast/" + request.endpoint.substr(kWavespeedRoute.size());
    return request;
}

const InputConstraints& Veo3_1Fast::inputConstraints() const {
    return veoInputs();
}

const OutputConstraints& Veo3_1Fast::outputConstraints() const {
    return veoOutputs();
}

PriceUsage Veo3_1Fast::estimatedUsage(const InputBundle& input, const GenerationOptions& options) const {
    return Veo3_1Family::estimatedUsage(input, options, outputConstraints());
}

}  // namespace Tolms
}  // namespace tolms
