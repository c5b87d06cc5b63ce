#pragma once

// The GPT Image models, run on OpenAI.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolms/models/model.hpp"
#include "tolms/wire/openai_requests.hpp"

namespace tolms {

// What a caller asks of a GPT Image generation. Every field is optional; the builders apply the
// defaults (one image, the model's own quality) and pass values on unchecked.
struct GPTImageParameters {
    enum class ImageQuality { low, medium, high };

    std::optional<std::string> size;  // "1024x1536", sent as given
    // Also chooses the output-image price.
    std::optional<ImageQuality> quality;
    std::optional<ImageFormat> outputFormat;
    std::optional<std::int64_t> compression;
    std::optional<std::int64_t> count;
    std::optional<std::string> moderation;

    friend bool operator==(const GPTImageParameters&, const GPTImageParameters&) = default;
};

constexpr auto enumCases(GPTImageParameters::ImageQuality) {
    using Quality = GPTImageParameters::ImageQuality;
    return std::array{std::pair{Quality::low, std::string_view("low")},
                      std::pair{Quality::medium, std::string_view("medium")},
                      std::pair{Quality::high, std::string_view("high")}};
}

// A generation request before it takes a provider's form: the texts joined by a line feed and all
// of the bundle's images.
struct GPTImageRequest {
    std::string prompt;
    std::vector<PipelineInput> images;
    GPTImageParameters parameters;

    GPTImageRequest(const InputBundle& bundle, GPTImageParameters parameters);

    friend bool operator==(const GPTImageRequest&, const GPTImageRequest&) = default;
};

// The generation body for `remoteModelId`. The bundle's images are not part of it: the OpenAI
// adapter sends an edit of its own when there are any.
OpenAIImageGenerationRequest makeGPTImageBody(const InputBundle& input, const GenerationOptions& options,
                                              const std::string& remoteModelId);

class GPTImage1 final : public CatalogueModel<GPTImage1> {
public:
    GPTImage1();

    struct OpenAI : BodyRepresentationBase<OpenAI> {
        using RequestBody = OpenAIImageGenerationRequest;
        static std::string remoteModelId() { return "gpt-image-1"; }
        // The output-image price follows the quality asked for; medium when none is.
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeGPTImageBody(input, options, remoteModelId());
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    // One output image whatever the count asked for.
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class GPTImage1_5 final : public CatalogueModel<GPTImage1_5> {
public:
    GPTImage1_5();

    struct OpenAI : BodyRepresentationBase<OpenAI> {
        using RequestBody = OpenAIImageGenerationRequest;
        static std::string remoteModelId() { return "gpt-image-1.5"; }
        // The output-image price follows the quality asked for; high when none is.
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeGPTImageBody(input, options, remoteModelId());
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    // As many output images as the count asks for (one without it).
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
