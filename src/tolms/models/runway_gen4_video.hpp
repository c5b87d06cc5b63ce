#pragma once

// The Runway Gen-4 video models, run on Runway.

#include "tolms/models/model.hpp"

namespace tolms {

class Gen4Turbo final : public CatalogueModel<Gen4Turbo> {
public:
    Gen4Turbo();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Runway : BodyRepresentationBase<Runway>, PendingRepresentation<Runway> {
        static std::string remoteModelId() { return "gen4_turbo"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

class Gen4Aleph final : public CatalogueModel<Gen4Aleph> {
public:
    Gen4Aleph();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Runway : BodyRepresentationBase<Runway>, PendingRepresentation<Runway> {
        static std::string remoteModelId() { return "gen4_aleph"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
