#pragma once

// The Veo 3.1 video models, run on the Gemini API, Vertex AI and Wavespeed.
// They live in the facade's namespace, as tolms::Tolms::Veo3_1 and so on.

#include "tolms/models/model.hpp"

namespace tolms::Tolms {

class Veo3_1 final : public CatalogueModel<Veo3_1> {
public:
    Veo3_1();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct GeminiAPI : BodyRepresentationBase<GeminiAPI>, PendingRepresentation<GeminiAPI> {
        static std::string remoteModelId() { return "veo-3.1-generate-preview"; }
        static std::optional<InputMode> inputMode() { return InputMode::data; }
    };
    struct Vertex : BodyRepresentationBase<Vertex>, PendingRepresentation<Vertex> {
        static std::string remoteModelId() { return "veo-3.1-generate-001"; }
    };
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "google/veo3.1"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Veo3_1Fast final : public CatalogueModel<Veo3_1Fast> {
public:
    Veo3_1Fast();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct GeminiAPI : BodyRepresentationBase<GeminiAPI>, PendingRepresentation<GeminiAPI> {
        static std::string remoteModelId() { return "veo-3.1-fast-generate-preview"; }
        static std::optional<InputMode> inputMode() { return InputMode::data; }
    };
    struct Vertex : BodyRepresentationBase<Vertex>, PendingRepresentation<Vertex> {
        static std::string remoteModelId() { return "veo-3.1-fast-generate-001"; }
    };
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "google/veo3.1-fast"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms::Tolms
