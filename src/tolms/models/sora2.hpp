#pragma once

// The Sora 2 video models, run on OpenAI: a prompt and at most one reference image.

#include <optional>
#include <string>

#include "tolms/core/resolution_providing.hpp"
#include "tolms/models/model.hpp"
#include "tolms/wire/openai_requests.hpp"

namespace tolms {

// The size and length asked of a Sora generation. The size is also what the pipeline fits a
// reference image to.
struct Sora2Parameters : ResolutionProviding {
    std::optional<Resolution> resolution;
    // Seconds; sent as whole seconds, priced as given.
    std::optional<double> durationSeconds;

    Sora2Parameters() = default;
    Sora2Parameters(std::optional<Resolution> resolution, std::optional<double> durationSeconds)
        : resolution(resolution), durationSeconds(durationSeconds) {}

    // The resolution with its ratio in lowest terms; nothing without one, and nothing for a size
    // with a side that is not positive, which has no ratio to fit an image to.
    std::optional<PreferredResolution> preferredResolution() const override;

    friend bool operator==(const Sora2Parameters& a, const Sora2Parameters& b) {
        return a.resolution == b.resolution && a.durationSeconds == b.durationSeconds;
    }
};

// A video request before it takes a provider's form: the texts joined by a line feed and the
// first of the bundle's images.
struct Sora2Request {
    std::string prompt;
    std::optional<PipelineInput> referenceImage;
    Sora2Parameters parameters;

    Sora2Request(std::string prompt, std::optional<PipelineInput> referenceImage, Sora2Parameters parameters)
        : prompt(std::move(prompt)), referenceImage(std::move(referenceImage)), parameters(std::move(parameters)) {}
    Sora2Request(const InputBundle& bundle, Sora2Parameters parameters);

    friend bool operator==(const Sora2Request&, const Sora2Request&) = default;
};

// The video body for `remoteModelId` from the bundle and the options' Sora2Parameters.
OpenAISoraRequest makeSora2Body(const InputBundle& input, const GenerationOptions& options,
                                const std::string& remoteModelId);

class Sora2 final : public CatalogueModel<Sora2> {
public:
    using DurationParameters = Sora2Parameters;

    Sora2();

    struct OpenAI : BodyRepresentationBase<OpenAI> {
        using RequestBody = OpenAISoraRequest;
        static std::string remoteModelId() { return "sora-2"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeSora2Body(input, options, remoteModelId());
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Sora2Pro final : public CatalogueModel<Sora2Pro> {
public:
    using DurationParameters = Sora2Parameters;

    Sora2Pro();

    struct OpenAI : BodyRepresentationBase<OpenAI> {
        using RequestBody = OpenAISoraRequest;
        static std::string remoteModelId() { return "sora-2-pro"; }
        static PriceQuote::RateCard rateCard(const GenerationOptions& options);
        static RequestBody makeRequestBody(const InputBundle& input, const GenerationOptions& options) {
            return makeSora2Body(input, options, remoteModelId());
        }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
