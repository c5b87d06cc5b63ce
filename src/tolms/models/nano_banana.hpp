#pragma once

// The Nano Banana image models, run on the Gemini API, Vertex AI and Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class NanoBanana final : public CatalogueModel<NanoBanana> {
public:
    NanoBanana();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct GeminiAPI : BodyRepresentationBase<GeminiAPI>, PendingRepresentation<GeminiAPI> {
        static std::string remoteModelId() { return "gemini-2.5-flash-image"; }
    };
    struct Vertex : BodyRepresentationBase<Vertex>, PendingRepresentation<Vertex> {
        static std::string remoteModelId() { return "gemini-2.5-flash-image-001"; }
    };
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "google/gemini-2.5-flash-image"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class NanoBananaPro final : public CatalogueModel<NanoBananaPro> {
public:
    NanoBananaPro();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct GeminiAPI : BodyRepresentationBase<GeminiAPI>, PendingRepresentation<GeminiAPI> {
        static std::string remoteModelId() { return "gemini-3-pro-image-preview"; }
    };
    struct Vertex : BodyRepresentationBase<Vertex>, PendingRepresentation<Vertex> {
        static std::string remoteModelId() { return "gemini-3-pro-image-001"; }
    };
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "google/nano-banana-pro"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
