#pragma once

// The Veo 3.1 video models, run on the Gemini API, Vertex AI and Wavespeed. The two differ only
// in identity, remote ids, prices and Wavespeed route; everything else is shared.
// They live in the facade's namespace, as tolms::Tolms::Veo3_1 and so on.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/enum_text.hpp"
#include "tolms/models/model.hpp"
#include "tolms/wire/gemini_video_requests.hpp"
#include "tolms/wire/vertex_video_requests.hpp"
#include "tolms/wire/wavespeed_requests.hpp"

namespace tolms {

// The models' parameters, carried in GenerationOptions::modelParameters; a value-initialised
// record holds the defaults.
struct Veo3_1Parameters {
    enum class PersonGeneration { dontAllow, allowAdult, allowAll };

    AspectRatio aspectRatio = AspectRatio::ratio16x9();
    std::optional<double> durationSeconds;
    bool generateAudio = true;
    std::optional<std::string> negativePrompt;
    std::optional<std::int64_t> seed;
    std::optional<std::int64_t> numberOfVideos;
    PersonGeneration personGeneration = PersonGeneration::dontAllow;

    friend bool operator==(const Veo3_1Parameters&, const Veo3_1Parameters&) = default;
};

constexpr auto enumCases(Veo3_1Parameters::PersonGeneration) {
    using Person = Veo3_1Parameters::PersonGeneration;
    return std::array{std::pair{Person::dontAllow, std::string_view("dont_allow")},
                      std::pair{Person::allowAdult, std::string_view("allow_adult")},
                      std::pair{Person::allowAll, std::string_view("allow_all")}};
}

// One generation in the models' own terms: a reference image, or a first and/or last frame.
struct Veo3_1Request {
    std::string prompt;
    // Set only when no frame is.
    std::optional<PipelineInput> referenceImage;
    std::optional<PipelineInput> firstFrameImage;  // the image at position 0
    std::optional<PipelineInput> lastFrameImage;   // the image at position 1
    Veo3_1Parameters parameters;

    Veo3_1Request(std::string prompt, std::optional<PipelineInput> referenceImage,
                  std::optional<PipelineInput> firstFrameImage, std::optional<PipelineInput> lastFrameImage,
                  Veo3_1Parameters parameters);
    Veo3_1Request(const InputBundle& input, Veo3_1Parameters parameters);

    bool hasFrame() const { return firstFrameImage.has_value() || lastFrameImage.has_value(); }

    friend bool operator==(const Veo3_1Request&, const Veo3_1Request&) = default;
};

// An image input as the Veo bodies of both Google services take it: inline bytes with their MIME type, or a
// URL as its storage URI; nothing for an input that is not an image.
std::optional<VeoImage> veoImage(const std::optional<PipelineInput>& input);

// What both models share.
struct Veo3_1Family {
    static Veo3_1Parameters parameters(const GenerationOptions& options);
    static GeminiVeo3Request geminiRequest(const InputBundle& input, const GenerationOptions& options);
    static VertexVeo3Request vertexRequest(const InputBundle& input, const GenerationOptions& options);
    // The route under "google/veo3.1"; the Fast model puts its own prefix in front.
    static ProviderRequest<WavespeedVideoRequest> wavespeedRequest(const InputBundle& input,
                                                                   const GenerationOptions& options);
    static PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options,
                                     const OutputConstraints& outputs);
    static PriceQuote::RateCard card(std::initializer_list<PriceQuote::Rate> rates);
};

namespace Tolms {

class Veo3_1 final : public CatalogueModel<Veo3_1> {
public:
    using DurationParameters = Veo3_1Parameters;

    Veo3_1();

    struct GeminiAPI : BodyRepresentationBase<GeminiAPI> {
        using RequestBody = GeminiVeo3Request;
        static std::string remoteModelId() { return "veo-3.1-generate-preview"; }
        static std::optional<InputMode> inputMode() { return InputMode::data; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) {
            return Veo3_1Family::card({{PriceQuote::Unit::outputVideoSeconds, 0.4, 1}});
        }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return Veo3_1Family::geminiRequest(input, options);
        }
    };
    struct Vertex : BodyRepresentationBase<Vertex> {
        using RequestBody = VertexVeo3Request;
        static std::string remoteModelId() { return "veo-3.1-generate-001"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) {
            return Veo3_1Family::card(
                {{PriceQuote::Unit::outputVideoSeconds, 0.2, 1}, {PriceQuote::Unit::outputAudioSeconds, 0.2, 1}});
        }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return Veo3_1Family::vertexRequest(input, options);
        }
    };
    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedVideoRequest;
        static std::string remoteModelId() { return "google/veo3.1"; }
        // Per second, less without audio.
        static PriceQuote::RateCard rateCard(const GenerationOptions& options) {
            const bool audio = Veo3_1Family::parameters(options).generateAudio;
            return Veo3_1Family::card({{PriceQuote::Unit::outputVideoSeconds, audio ? 0.4 : 0.2, 1}});
        }
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options) {
            return Veo3_1Family::wavespeedRequest(input, options);
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Veo3_1Fast final : public CatalogueModel<Veo3_1Fast> {
public:
    using DurationParameters = Veo3_1Parameters;

    Veo3_1Fast();

    struct GeminiAPI : BodyRepresentationBase<GeminiAPI> {
        using RequestBody = GeminiVeo3Request;
        static std::string remoteModelId() { return "veo-3.1-fast-generate-preview"; }
        static std::optional<InputMode> inputMode() { return InputMode::data; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) {
            return Veo3_1Family::card({{PriceQuote::Unit::outputVideoSeconds, 0.15, 1}});
        }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return Veo3_1Family::geminiRequest(input, options);
        }
    };
    struct Vertex : BodyRepresentationBase<Vertex> {
        using RequestBody = VertexVeo3Request;
        static std::string remoteModelId() { return "veo-3.1-fast-generate-001"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) {
            return Veo3_1Family::card(
                {{PriceQuote::Unit::outputVideoSeconds, 0.1, 1}, {PriceQuote::Unit::outputAudioSeconds, 0.05, 1}});
        }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return Veo3_1Family::vertexRequest(input, options);
        }
    };
    // Priced per video, not per second.
    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedVideoRequest;
        static std::string remoteModelId() { return "google/veo3.1-fast"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options) {
            const bool audio = Veo3_1Family::parameters(options).generateAudio;
            return Veo3_1Family::card({{PriceQuote::Unit::outputVideos, audio ? 1.2 : 0.8, 1}});
        }
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options);
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace Tolms
}  // namespace tolms
