#pragma once

// The Vidu Q3 video model, run on Wavespeed.

#include "tolms/models/model.hpp"

namespace tolms {

class ViduQ3 final : public CatalogueModel<ViduQ3> {
public:
    ViduQ3();

    // How each provider runs the model. Request builders and rate cards are not written yet.
    struct Wavespeed : RequestRepresentationBase<Wavespeed>, PendingRepresentation<Wavespeed> {
        static std::string remoteModelId() { return "vidu/q3"; }
    };

    const InputConstraints& inputConstraints() const override;
    const OutputConstraints& outputConstraints() const override;
    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const override;
};

}  // namespace tolms
