#pragma once

// The Gemini 2.5 Flash text model, run on the Gemini API and Vertex AI.
// They live in the facade's namespace, as tolms::Tolms::Gemini2_5Flash and so on.

#include "tolms/models/model.hpp"

namespace tolms::Tolms {

class Gemini2_5Flash final : public CatalogueModel<Gemini2_5Flash> {
public:
    Gemini2_5Flash();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct GeminiAPI : BodyRepresentationBase<GeminiAPI>, PendingRepresentation<GeminiAPI> {
        static std::string remoteModelId() { return "gemini-2.5-flash"; }
        static std::optional<InputMode> inputMode() { return InputMode::data; }
    };
    struct Vertex : BodyRepresentationBase<Vertex>, PendingRepresentation<Vertex> {
        static std::string remoteModelId() { return "gemini-2.5-flash"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms::Tolms
