#pragma once

// The Runway Gen-4 image models, run on Runway: a prompt and up to three reference images.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tolms/models/model.hpp"
#include "tolms/wire/runway_requests.hpp"

namespace tolms {

// Also what the Runway adapter reads for its own text-to-image bodies.
struct Gen4ImageParameters {
    AspectRatio aspectRatio = AspectRatio::ratio1x1();
    std::optional<std::uint32_t> seed;
    friend bool operator==(const Gen4ImageParameters&, const Gen4ImageParameters&) = default;
};

struct ReferenceImage {
    PipelineInput input;
    std::optional<std::string> tag;
    friend bool operator==(const ReferenceImage&, const ReferenceImage&) = default;
};

// The texts joined by a line feed and the first three images, each tagged by its place among the
// images ("img1", "img2", "img3", as the application tags its references), so that a prompt can
// name one as "@img2"; nothing without a text.
struct Gen4ImageRequest {
    std::string promptText;
    std::vector<ReferenceImage> referenceImages;
    Gen4ImageParameters parameters;

    static std::optional<Gen4ImageRequest> make(const std::vector<std::string>& texts,
                                                const std::vector<PipelineInput>& images,
                                                Gen4ImageParameters parameters);
    friend bool operator==(const Gen4ImageRequest&, const Gen4ImageRequest&) = default;
};

// The text-to-image body for `remoteModelId`. Without a text: an empty prompt, no references and
// the square ratio, whatever the parameters say.
RunwayTextToImageRequest makeGen4ImageBody(const InputBundle& input, const GenerationOptions& options,
                                           const std::string& remoteModelId);

class Gen4Image final : public CatalogueModel<Gen4Image> {
public:
    Gen4Image();

    struct Runway : BodyRepresentationBase<Runway> {
        using RequestBody = RunwayTextToImageRequest;
        static std::string remoteModelId() { return "gen4_image"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeGen4ImageBody(input, options, remoteModelId());
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Gen4ImageTurbo final : public CatalogueModel<Gen4ImageTurbo> {
public:
    Gen4ImageTurbo();

    struct Runway : BodyRepresentationBase<Runway> {
        using RequestBody = RunwayTextToImageRequest;
        static std::string remoteModelId() { return "gen4_image_turbo"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeGen4ImageBody(input, options, remoteModelId());
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
