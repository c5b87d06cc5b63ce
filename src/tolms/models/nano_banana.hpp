#pragma once

// The Nano Banana image models, run on the Gemini API, Vertex AI and Wavespeed. The two differ
// only in identity, remote ids, prices and Wavespeed route; everything else is shared.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/enum_text.hpp"
#include "tolms/models/model.hpp"
#include "tolms/wire/gemini_content_messages.hpp"
#include "tolms/wire/wavespeed_requests.hpp"

namespace tolms {

// The models' parameters, carried in GenerationOptions::modelParameters. No field has a default
// and nothing is checked: an absent field leaves its target out.
struct NanoBananaParameters {
    enum class ImageSize { oneK, twoK, fourK };

    std::optional<AspectRatio> aspectRatio;
    std::optional<ImageSize> imageSize;
    std::optional<std::int64_t> numberOfImages;

    friend bool operator==(const NanoBananaParameters&, const NanoBananaParameters&) = default;
};

// "1K", "2K", "4K": the sizes' names in the Google image configuration.
constexpr auto enumCases(NanoBananaParameters::ImageSize) {
    using Size = NanoBananaParameters::ImageSize;
    return std::array{std::pair{Size::oneK, std::string_view("1K")}, std::pair{Size::twoK, std::string_view("2K")},
                      std::pair{Size::fourK, std::string_view("4K")}};
}

// One generation in the models' own terms.
struct NanoBananaRequest {
    std::string prompt;  // the texts joined by line feeds
    std::vector<PipelineInput> referenceImages;
    NanoBananaParameters parameters;

    NanoBananaRequest(std::string prompt, std::vector<PipelineInput> referenceImages, NanoBananaParameters parameters)
        : prompt(std::move(prompt)), referenceImages(std::move(referenceImages)), parameters(std::move(parameters)) {}
    NanoBananaRequest(const InputBundle& input, NanoBananaParameters parameters);

    friend bool operator==(const NanoBananaRequest&, const NanoBananaRequest&) = default;
};

// What both models share.
struct NanoBananaFamily {
    // The parameters of the options, all absent when there are none of this type.
    static NanoBananaParameters parameters(const GenerationOptions& options);
    // The generate-content body both Google providers take.
    static GeminiImageRequest geminiRequest(const InputBundle& input, const GenerationOptions& options);
    // The Wavespeed body; the route is the model's.
    static WavespeedImageRequest wavespeedBody(const InputBundle& input, const GenerationOptions& options);
    static std::string wavespeedRoute(std::string_view prefix, const InputBundle& input);
    static PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options);
    static PriceQuote::RateCard tokenAndImageCard(double perMillionInputTokens, double perImage);
    static PriceQuote::RateCard imageCard(double perImage);
};

class NanoBanana final : public CatalogueModel<NanoBanana> {
public:
    NanoBanana();

    struct GeminiAPI : BodyRepresentationBase<GeminiAPI> {
        using RequestBody = GeminiImageRequest;
        static std::string remoteModelId() { return "gemini-2.5-flash-image"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) {
            return NanoBananaFamily::tokenAndImageCard(0.3, 0.039);
        }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return NanoBananaFamily::geminiRequest(input, options);
        }
    };
    struct Vertex : BodyRepresentationBase<Vertex> {
        using RequestBody = GeminiImageRequest;
        static std::string remoteModelId() { return "gemini-2.5-flash-image-001"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) {
            return NanoBananaFamily::tokenAndImageCard(0.3, 0.134);
        }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return NanoBananaFamily::geminiRequest(input, options);
        }
    };
    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedImageRequest;
        static std::string remoteModelId() { return "google/gemini-2.5-flash-image"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) { return NanoBananaFamily::imageCard(0.038); }
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options) {
            return {NanoBananaFamily::wavespeedRoute("google/gemini-2.5-flash-image", input),
                    NanoBananaFamily::wavespeedBody(input, options)};
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class NanoBananaPro final : public CatalogueModel<NanoBananaPro> {
public:
    NanoBananaPro();

    struct GeminiAPI : BodyRepresentationBase<GeminiAPI> {
        using RequestBody = GeminiImageRequest;
        static std::string remoteModelId() { return "gemini-3-pro-image-preview"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) {
            return NanoBananaFamily::tokenAndImageCard(2.0, 0.134);
        }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return NanoBananaFamily::geminiRequest(input, options);
        }
    };
    struct Vertex : BodyRepresentationBase<Vertex> {
        using RequestBody = GeminiImageRequest;
        static std::string remoteModelId() { return "gemini-3-pro-image-001"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions&) {
            return NanoBananaFamily::tokenAndImageCard(2.0, 0.134);
        }
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return NanoBananaFamily::geminiRequest(input, options);
        }
    };
    // The same body as Nano Banana's, on the Pro route.
    struct Wavespeed : RequestRepresentationBase<Wavespeed> {
        using RequestBody = WavespeedImageRequest;
        static std::string remoteModelId() { return "google/nano-banana-pro"; }
        // 4K images cost more.
        static PriceQuote::RateCard rateCard(const GenerationOptions& options) {
            const bool fourK =
                NanoBananaFamily::parameters(options).imageSize == NanoBananaParameters::ImageSize::fourK;
            return NanoBananaFamily::imageCard(fourK ? 0.24 : 0.14);
        }
        static ProviderRequest<RequestBody> makeRequest(const InputBundle& input, const GenerationOptions& options) {
            return {NanoBananaFamily::wavespeedRoute("google/nano-banana-pro", input),
                    NanoBananaFamily::wavespeedBody(input, options)};
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
