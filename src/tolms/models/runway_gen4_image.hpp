#pragma once

// The Runway Gen-4 image models, run on Runway.

#include "tolms/models/model.hpp"

namespace tolms {

class Gen4Image final : public CatalogueModel<Gen4Image> {
public:
    Gen4Image();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Runway : BodyRepresentationBase<Runway>, PendingRepresentation<Runway> {
        static std::string remoteModelId() { return "gen4_image"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Gen4ImageTurbo final : public CatalogueModel<Gen4ImageTurbo> {
public:
    Gen4ImageTurbo();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Runway : BodyRepresentationBase<Runway>, PendingRepresentation<Runway> {
        static std::string remoteModelId() { return "gen4_image_turbo"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
